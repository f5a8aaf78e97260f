# The README's commands. Every target installs what is missing first.
BUILD_DIR ?= build
PYTHON := /usr/bin/python3
JOBS ?= $(shell nproc)
# A value as one shell word, whatever it holds: the checkout's path may have spaces and quotes.
quote = '$(subst ','\'',$(1))'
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
FUZZ_TARGETS := fuzz_snapshot fuzz_scene fuzz_presets fuzz_obj fuzz_alembic
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 10000
# Absolute paths: the targets enter the source tree before reading their corpus. New
# inputs and crash files go to the build tree; the seeds in tests/fuzz/corpus stay as kept.
FUZZ_OUT = $(if $(filter /%,$(firstword $(FUZZ_DIR))),,$(CURDIR)/)$(FUZZ_DIR)
FUZZ_SEEDS = $(CURDIR)/tests/fuzz/corpus
# Target $(1) on the inputs in $(2)/corpus/$(1), where it adds new ones, and the seeds in
# $(3)/$(1), its crash files going to $(2)/artifacts; the options of the run follow.
fuzz_run = mkdir -p $(call quote,$(2)/corpus/$(1)) $(call quote,$(2)/artifacts) && \
           $(call quote,$(FUZZ_DIR)/tests/fuzz/$(1)) $(call quote,$(2)/corpus/$(1)) \
           $(call quote,$(3)/$(1)) $(call quote,-artifact_prefix=$(2)/artifacts/$(1)-) -timeout=10
# fuzz-check also replays one target from a copy of its seeds in here, through the same
# command: a checkout's path may hold spaces and quotes.
FUZZ_SPACED = $(FUZZ_OUT)/path with space 'q'

.PHONY: deps configure build test test-sanitize fuzz-build fuzz fuzz-check bench demo clean wheel

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(call quote,$(BUILD_DIR)) $(CMAKE_FLAGS)

build: configure
	cmake --build $(call quote,$(BUILD_DIR)) -j $(JOBS)

test: build
	ctest --test-dir $(call quote,$(BUILD_DIR)) --output-on-failure -j $(JOBS)
	$(MAKE) test-sanitize
	$(MAKE) fuzz-check

test-sanitize: deps
	cmake -S . -B $(call quote,$(ASAN_DIR)) $(ASAN_FLAGS)
	cmake --build $(call quote,$(ASAN_DIR)) -j $(JOBS)
	ctest --test-dir $(call quote,$(ASAN_DIR)) --output-on-failure -j $(JOBS)

fuzz-build: deps
	cmake -S . -B $(call quote,$(FUZZ_DIR)) $(FUZZ_FLAGS)
	cmake --build $(call quote,$(FUZZ_DIR)) -j $(JOBS)

fuzz: fuzz-build
	@$(foreach t,$(FUZZ_TARGETS),echo "== $(t): $(FUZZ_SECONDS) s" && \
	  $(call fuzz_run,$(t),$(FUZZ_OUT),$(FUZZ_SEEDS)) -max_total_time=$(FUZZ_SECONDS) \
	    -print_final_stats=1 && ) true

fuzz-check: fuzz-build
	@$(foreach t,$(FUZZ_TARGETS),echo "== $(t): seeds, then $(FUZZ_RUNS) runs" && \
	  $(call fuzz_run,$(t),$(FUZZ_OUT),$(FUZZ_SEEDS)) -runs=$(FUZZ_RUNS) -seed=1 && ) true
	@echo "== fuzz_presets: seeds under a path with a space and quotes"
	@rm -rf $(call quote,$(FUZZ_SPACED)) && mkdir -p $(call quote,$(FUZZ_SPACED)/seeds) && \
	  cp -R tests/fuzz/corpus/fuzz_presets $(call quote,$(FUZZ_SPACED)/seeds/) && \
	  $(call fuzz_run,fuzz_presets,$(FUZZ_SPACED),$(FUZZ_SPACED)/seeds) -runs=100 -seed=1 && \
	  rm -rf $(call quote,$(FUZZ_SPACED))

bench: build
	$(call quote,$(BUILD_DIR)/bench/kavri_bench)
	PYTHONPATH=$(call quote,$(BUILD_DIR)/python) $(PYTHON) bench/particle_views.py
	PYTHONPATH=$(call quote,$(BUILD_DIR)/python) $(PYTHON) bench/alembic_read.py
	PYTHONPATH=$(call quote,$(BUILD_DIR)/python) $(PYTHON) bench/sweep_throughput.py

demo: build
	PYTHONPATH=$(call quote,$(BUILD_DIR)/python) $(PYTHON) examples/drape.py

# A wheel of the module and its type stub in dist/, built as `pip install` builds it (setup.py).
wheel: deps
	$(PYTHON) -m build --no-isolation --wheel

clean:
	rm -rf $(call quote,$(BUILD_DIR)) $(call quote,$(ASAN_DIR)) $(call quote,$(FUZZ_DIR))
