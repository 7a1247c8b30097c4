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

# All tests: the ThreadSanitizer run of the concurrency tests, then every
# test under AddressSanitizer and UndefinedBehaviorSanitizer.
test: test-tsan test-asan

test-asan: bootstrap
	@cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DBRINDLOW_SANITIZE=address,undefined >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure --no-label-summary -j $(JOBS)

test-tsan: bootstrap
	@cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLOW_SANITIZE=thread >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target unit_tests
	@cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --output-on-failure --no-label-summary -j $(JOBS) -R 'Concurren'

bench-store: bootstrap
	@cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DBRINDLOW_TESTS=OFF -DBRINDLOW_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS) --target store_bench
	./build/bench/store_bench

# Benchmarks against nginx and bare libharu (optimised build, no
# sanitizers); the table goes to the terminal and build/bench/results.json.
bench:
	@bash scripts/bootstrap --bench
	@cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DBRINDLOW_TESTS=OFF -DBRINDLOW_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS) --target brindlow-web pdf_baseline
	node bench/run.mjs build/bench

# Long soak under resets, both sanitizer builds.
soak: bootstrap
	@echo "make soak: not written yet"; exit 1

# Every libFuzzer target, bounded in time.
fuzz: bootstrap
	@echo "make fuzz: not written yet"; exit 1

clean:
	rm -rf build
