# make run   builds the command-line tool and prints the bundled sample's info
# make test  release and sanitizer builds, each running every test suite
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SHELL := /bin/bash
SAMPLE ?= samples/sample.asf

.PHONY: all build run test test-stages test-release test-asan test-extra bench fuzz clean

all: build

build:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The quick start builds the library and the tool alone, in a tree of its own
# without the test suites (BUILD_TESTING off), and shows only what goes wrong:
# CMake's status and progress lines go to standard output, which is dropped;
# warnings and compiler errors come on standard error.
RUN_DIR = build/run
run:
	@echo "building the library and the tool in $(RUN_DIR)"
	@cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(RUN_DIR) -j $(JOBS) --target asfkit asfkit_cli >/dev/null
	@./$(RUN_DIR)/cli/asfkit info $(SAMPLE)

# Each build's test log and each stage's output are kept in $(STAGES), and
# the skips they printed are counted and listed at the end
# (scripts/list-skips.sh).
STAGES = build/stages
test: test-stages test-release test-asan test-extra
	@bash scripts/list-skips.sh $(STAGES)

test-stages:
	@rm -rf $(STAGES) && mkdir -p $(STAGES)

test-release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)
	@mkdir -p $(STAGES) && cp build/release/Testing/Temporary/LastTest.log $(STAGES)/release.log

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	@mkdir -p $(STAGES) && cp build/asan/Testing/Temporary/LastTest.log $(STAGES)/asan.log

# Further stages (cross-built ARM suite under qemu, short fuzzing) live in
# scripts that say SKIPPED when their toolchain is missing.
test-extra:
	@mkdir -p $(STAGES); set -o pipefail; for s in scripts/test-*.sh; do [ -e "$$s" ] || continue; echo "== $$s"; \
	  n=$$(basename "$$s" .sh); bash "$$s" 2>&1 | tee $(STAGES)/$$n.log || exit 1; done

# make bench, not part of make test: asfkit side by side with libavformat and
# the cost of reading the file, on inputs ffmpeg writes once into
# $(BENCH_DIR)/inputs (about 400 MB; delete them to write them again).
# Prints one table with the targets and writes it as $(BENCH_DIR)/bench.json.
# BENCH_ROUNDS: rounds per figure (medians; at least 5 for quoting).
BENCH_DIR = build/release/bench
BENCH_ROUNDS ?= 5
bench:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target asfkit_bench asfkit_cli asfkit_bench_java
	@rc=0; bash bench/make_inputs.sh $(BENCH_DIR)/inputs || rc=$$?; \
	if [ $$rc = 3 ]; then echo "SKIPPED: benchmark (ffmpeg not found, it writes the inputs)"; exit 0; fi; \
	[ $$rc = 0 ] || exit $$rc; \
	./$(BENCH_DIR)/asfkit_bench --inputs $(BENCH_DIR)/inputs --tool build/release/cli/asfkit \
	  --rounds $(BENCH_ROUNDS) --json $(BENCH_DIR)/bench.json || rc=$$?; \
	bash bench/java_bench.sh build/release $(BENCH_ROUNDS) || rc=$$?; \
	bash bench/arm_bench.sh $(BENCH_DIR)/inputs $(BENCH_DIR)/bench.json || rc=$$?; \
	exit $$rc

# make fuzz: every fuzz target for FUZZ_SECONDS, side by side, over the seeds
# and the corpus it grows in build/fuzz/corpus; needs clang and libFuzzer.
FUZZ_SECONDS ?= 300
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_REQUIRED=1 FUZZ_KEEP_CORPUS=1 FUZZ_SPARSE=1 FUZZ_SEED=$${FUZZ_SEED:-0} bash scripts/test-fuzz.sh

clean:
	rm -rf build
