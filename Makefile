# The README's commands. Every target installs what is missing first.
BUILD_DIR ?= build
PYTHON := /usr/bin/python3
JOBS ?= $(shell nproc)
# Every build here treats warnings as errors, so the warning-free state stays.
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PYTHON) -DKAVRI_WERROR=ON
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_DIR ?= build-asan
ASAN_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=$(PYTHON) \
              -DKAVRI_BUILD_BENCH=OFF -DKAVRI_SANITIZE=ON -DKAVRI_WERROR=ON
# libFuzzer targets of the file readers, built with clang. `make fuzz` runs each for
# FUZZ_SECONDS; `make test` replays each seed corpus and then FUZZ_RUNS fixed-seed inputs.
FUZZ_DIR ?= build-fuzz
FUZZ_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
              -DCMAKE_CXX_COMPILER=clang++ -DKAVRI_FUZZ=ON -DKAVRI_BUILD_TESTS=OFF \
              -DKAVRI_BUILD_PYTHON=OFF -DKAVRI_BUILD_BENCH=OFF -DKAVRI_WERROR=ON
FUZZ_TARGETS := fuzz_snapshot fuzz_scene fuzz_presets fuzz_obj
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 10000
# Absolute paths: the targets enter the source tree before reading their corpus. New
# inputs and crash files go to the build tree; the seeds in tests/fuzz/corpus stay as kept.
fuzz_args = $(CURDIR)/$(FUZZ_DIR)/corpus/$(1) $(CURDIR)/tests/fuzz/corpus/$(1) \
            -artifact_prefix=$(CURDIR)/$(FUZZ_DIR)/artifacts/$(1)- -timeout=10

.PHONY: deps configure build test test-sanitize fuzz-build fuzz fuzz-check bench demo clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	$(MAKE) test-sanitize
	$(MAKE) fuzz-check

test-sanitize: deps
	cmake -S . -B $(ASAN_DIR) $(ASAN_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

fuzz-build: deps
	cmake -S . -B $(FUZZ_DIR) $(FUZZ_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/artifacts && \
	  echo "== $$t: $(FUZZ_SECONDS) s" && \
	  $(FUZZ_DIR)/tests/fuzz/$$t $(call fuzz_args,$$t) -max_total_time=$(FUZZ_SECONDS) \
	    -print_final_stats=1 || exit 1; \
	done

fuzz-check: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/artifacts && \
	  echo "== $$t: seeds, then $(FUZZ_RUNS) runs" && \
	  $(FUZZ_DIR)/tests/fuzz/$$t $(call fuzz_args,$$t) -runs=$(FUZZ_RUNS) -seed=1 || exit 1; \
	done

bench: build
	$(BUILD_DIR)/bench/kavri_bench
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) bench/particle_views.py

demo: build
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) examples/drape.py

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
