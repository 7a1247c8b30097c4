# Front door. Every target does its own set-up (scripts/bootstrap).
JOBS ?= $(shell nproc)
CONFIG ?= config.json
CMAKE_GEN := -G Ninja

.PHONY: run test test-asan test-tsan bench bench-store soak fuzz build-release bootstrap clean

bootstrap:
	@bash scripts/bootstrap

build-release: bootstrap
	@cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DBRINDLOW_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

# Run the program with the example configuration.
run: build-release
	./build/release/brindlow-web -config $(CONFIG)

# All tests: the ThreadSanitizer run of the concurrency tests and a short
# soak, then every test under AddressSanitizer and UndefinedBehaviorSanitizer
# (the short soak among them), after a 10-second pass of every fuzz target.
test: test-tsan test-asan

test-asan: bootstrap
	@cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DBRINDLOW_SANITIZE=address,undefined >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@FUZZ_FLAGS=-seed=1 $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10
	@cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure --no-label-summary -j $(JOBS)

test-tsan: bootstrap
	@cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLOW_SANITIZE=thread >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target unit_tests brindlow-web-soak
	@cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --output-on-failure --no-label-summary -j $(JOBS) -R 'Concurren|^soak/'

bench-store: bootstrap
	@cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DBRINDLOW_TESTS=OFF -DBRINDLOW_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS) --target store_bench main_view_bench
	./build/bench/store_bench
	./build/bench/main_view_bench

# Benchmarks against nginx and bare libharu (optimised build, no
# sanitizers); the table goes to the terminal and build/bench/results.json.
bench:
	@bash scripts/bootstrap --bench
	@cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DBRINDLOW_TESTS=OFF -DBRINDLOW_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS) --target brindlow-web pdf_baseline sqlite_commit_baseline make_big_db
	node bench/run.mjs build/bench

# Long soak under resets (a reset every 200 ms, 64 connections), first
# under AddressSanitizer and UndefinedBehaviorSanitizer, then under
# ThreadSanitizer. SOAK_SECONDS is the length of each run.
SOAK_SECONDS ?= 180
soak: bootstrap
	@cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DBRINDLOW_SANITIZE=address,undefined >/dev/null
	@cmake --build build/asan -j $(JOBS) --target brindlow-web-soak
	@cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLOW_SANITIZE=thread >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target brindlow-web-soak
	SOAK_SECONDS=$(SOAK_SECONDS) BRINDLOW_SOAK_BIN=build/asan/brindlow-web-soak node tests/soak/soak.mjs
	SOAK_SECONDS=$(SOAK_SECONDS) BRINDLOW_SOAK_BIN=build/tsan/brindlow-web-soak node tests/soak/soak.mjs

# Every libFuzzer target for FUZZ_SECONDS each, from its seed corpus under
# fuzz/corpus/ (new inputs go to build/fuzz/corpus/). clang, ASan + UBSan.
FUZZ_SECONDS ?= 120
fuzz: bootstrap
	@cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
		-DCMAKE_CXX_COMPILER=clang++-16 -DBRINDLOW_FUZZ=ON -DBRINDLOW_TESTS=OFF \
		-DBRINDLOW_SANITIZE=address,undefined >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	@bash fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
