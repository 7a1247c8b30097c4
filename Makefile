# Front door. Every target does its own set-up (scripts/bootstrap).
JOBS ?= $(shell nproc)
CONFIG ?= config.json
CMAKE_GEN := -G Ninja
# Our builds treat every warning as an error; CMakeLists.txt leaves that
# out, so a packager's plain cmake build with a newer compiler still builds.
WERROR := -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

.PHONY: run demo test test-asan test-tsan test-release bench bench-store soak fuzz build-release bootstrap clean

bootstrap:
	@bash scripts/bootstrap

build-release: bootstrap
	@cmake -S . -B build/release $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Release -DBRINDLOW_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

# Run the program with the example configuration: the durable store in
# data/ (made when missing).
run: build-release
	./build/release/brindlow-web -config $(CONFIG)

# The in-memory demonstration: nothing kept, everything wiped every 10 minutes.
demo: build-release
	./build/release/brindlow-web -config config.demo.json

# All tests: the ThreadSanitizer run of the concurrency tests and the short
# soaks (under resets and on the durable store), then every test under
# AddressSanitizer and UndefinedBehaviorSanitizer (the short soaks among
# them), after a 10-second pass of every fuzz target; last the unit tests
# built and run optimised, where the compiler looks further and warns about
# other things.
test: test-tsan test-asan test-release

test-asan: bootstrap
	@cmake -S . -B build/asan $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Debug -DBRINDLOW_SANITIZE=address,undefined >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@FUZZ_FLAGS=-seed=1 $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10
	@cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure --no-label-summary -j $(JOBS)

# Optimised, without sanitizers: the unit tests, and the hostile-client tests
# against the executable as shipped, with the soak whose resident memory
# must come back after every reset (the other tests that run it do so in
# the sanitizer builds).
test-release: bootstrap
	@cmake -S . -B build/test-release $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/test-release -j $(JOBS) --target unit_tests brindlow-web brindlow-web-soak
	@cd build/test-release && ctest --output-on-failure --no-label-summary -j $(JOBS) -LE 'http|browser|soak'

test-tsan: bootstrap
	@cmake -S . -B build/tsan $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLOW_SANITIZE=thread >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target unit_tests brindlow-web-soak
	@cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --output-on-failure --no-label-summary -j $(JOBS) -R 'Concurren|^soak/'

bench-store: bootstrap
	@cmake -S . -B build/bench $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Release -DBRINDLOW_TESTS=OFF -DBRINDLOW_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS) --target store_bench main_view_bench invoice_pdf_bench
	./build/bench/store_bench
	./build/bench/main_view_bench
	./build/bench/invoice_pdf_bench

# Benchmarks against nginx and bare libharu (optimised build, no
# sanitizers); the table goes to the terminal and build/bench/results.json.
bench:
	@bash scripts/bootstrap --bench
	@cmake -S . -B build/bench $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Release -DBRINDLOW_TESTS=OFF -DBRINDLOW_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS) --target brindlow-web pdf_baseline sqlite_commit_baseline make_big_db
	node bench/run.mjs build/bench

# Long soaks (64 connections) under resets (a reset every 200 ms) and on
# the durable store (SQLite, no resets), first under AddressSanitizer and
# UndefinedBehaviorSanitizer, then under ThreadSanitizer. SOAK_SECONDS is
# the length of each run.
SOAK_SECONDS ?= 180
soak: bootstrap
	@cmake -S . -B build/asan $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Debug -DBRINDLOW_SANITIZE=address,undefined >/dev/null
	@cmake --build build/asan -j $(JOBS) --target brindlow-web-soak
	@cmake -S . -B build/tsan $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLOW_SANITIZE=thread >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target brindlow-web-soak
	SOAK_SECONDS=$(SOAK_SECONDS) BRINDLOW_SOAK_BIN=build/asan/brindlow-web-soak node tests/soak/soak.mjs
	SOAK_SECONDS=$(SOAK_SECONDS) SOAK_STORE=sqlite BRINDLOW_SOAK_BIN=build/asan/brindlow-web-soak node tests/soak/soak.mjs
	SOAK_SECONDS=$(SOAK_SECONDS) BRINDLOW_SOAK_BIN=build/tsan/brindlow-web-soak node tests/soak/soak.mjs
	SOAK_SECONDS=$(SOAK_SECONDS) SOAK_STORE=sqlite BRINDLOW_SOAK_BIN=build/tsan/brindlow-web-soak node tests/soak/soak.mjs

# Every libFuzzer target for FUZZ_SECONDS each, from its seed corpus under
# fuzz/corpus/ (new inputs go to build/fuzz/corpus/). clang, ASan + UBSan.
FUZZ_SECONDS ?= 120
fuzz: bootstrap
	@cmake -S . -B build/fuzz $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
		-DCMAKE_CXX_COMPILER=clang++-16 -DBRINDLOW_FUZZ=ON -DBRINDLOW_TESTS=OFF \
		-DBRINDLOW_SANITIZE=address,undefined >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	@bash fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
