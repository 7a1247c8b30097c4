#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, from its
# committed seed corpus (fuzz/corpus/NAME, only read) and the build's own
# working corpus (BUILD/corpus/NAME, where new inputs go). Prints the
# executions of each target; fails when any target finds a crash, a
# sanitizer report or a broken property (the input is kept under
# BUILD/artifacts/NAME/).
#
#   fuzz/run.sh BUILD_DIR SECONDS [PARALLEL]
#
# FUZZ_FLAGS adds libFuzzer options (make test passes a fixed -seed).
set -euo pipefail
build=$1
seconds=$2
parallel=${3:-1}
src=$(cd "$(dirname "$0")" && pwd)

targets=()
for exe in "$build"/fuzz/fuzz_*; do
  [[ -x $exe && -f $exe ]] && targets+=("$(basename "$exe")")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets in $build/fuzz" >&2
  exit 1
fi

# Symbolized reports, from the toolchain that built the targets.
for symbolizer in llvm-symbolizer-16 /usr/lib/llvm-16/bin/llvm-symbolizer llvm-symbolizer; do
  if command -v "$symbolizer" >/dev/null; then
    export ASAN_SYMBOLIZER_PATH
    ASAN_SYMBOLIZER_PATH=$(command -v "$symbolizer")
    break
  fi
done

run_one() {
  local name=$1
  local work=$build/corpus/$name artifacts=$build/artifacts/$name log=$build/logs/$name.log
  mkdir -p "$work" "$artifacts" "$build/logs"
  local args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 -print_final_stats=1
              -artifact_prefix="$artifacts/")
  [[ -f $src/$name.dict ]] && args+=(-dict="$src/$name.dict")
  # shellcheck disable=SC2206  # FUZZ_FLAGS is a list of options
  args+=(${FUZZ_FLAGS:-})
  local status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/$name" "${args[@]}" "$work" "$src/corpus/$name" >"$log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$name.status"
}

for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  run_one "$name" &
done
wait

failed=0
for name in "${targets[@]}"; do
  log=$build/logs/$name.log
  status=ok
  if [[ $(cat "$build/logs/$name.status") != 0 ]]; then status=FAILED; failed=1; fi
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -1)
  printf 'fuzz %-18s %-6s %12s executions in %ss\n' "$name" "$status" "${execs:-?}" "$seconds"
  if [[ $status == FAILED ]]; then
    tail -n 60 "$log"
  fi
done
exit $failed
