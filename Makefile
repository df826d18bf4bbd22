# Short commands over scripts/ and cmake. Test and release builds live in separate folders.
JOBS ?= $(shell nproc)
GEN  := -G Ninja

.PHONY: deps build test bench fuzz clean

deps:
	@scripts/install-deps

build/test/build.ninja: CMakeLists.txt
	cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTL_SANITIZE=ON -DTL_BUILD_TESTS=ON

test: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 600

build: deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTL_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

bench: deps
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DTL_BUILD_TESTS=OFF -DTL_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.05; done

# A target's extra libFuzzer flags come from fuzz/<name>.options ("name = value"
# lines under [libfuzzer], each passed as -name=value).
FUZZ_SECONDS ?= 20
fuzz:
	@scripts/install-deps --fuzz
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTL_BUILD_TESTS=OFF -DTL_BUILD_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	@for f in build/fuzz/fuzz/fuzz_*; do echo "== $$f"; n=$$(basename $$f); mkdir -p build/fuzz/corpus/$$n; \
	  opts=$$(sed -n 's/^[[:space:]]*\([a-z_]*\)[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*$$/-\1=\2/p' fuzz/$$n.options 2>/dev/null); \
	  $$f $$opts -max_total_time=$(FUZZ_SECONDS) build/fuzz/corpus/$$n fuzz/corpus/$$n || exit 1; done

clean:
	rm -rf build
