# make run   installs what is missing, builds, runs pemrik-desktop with ARGS
# make test  the same, then every test once; RETRY=1 runs a failed test once more and fails
#            the run only if it fails again (its first failure stays in the output)
# make fuzz  builds the libFuzzer targets with clang; make fuzz-run runs each briefly
# make bench builds, then runs every benchmark of bench/ one after another, each beside its
#            peer (the window's under Xvfb); a benchmark that fails is named at the end
# Every build first checks that the core's layers point one way (libs/pemrik-core/layers.cmake).
# SANITIZE=1 builds with the address and undefined-behaviour sanitizers.

JOBS      ?= $(shell nproc)
BUILD_DIR ?= build/$(if $(SANITIZE),sanitize,default)
FUZZ_DIR  ?= build/fuzz
FUZZ_SECONDS ?= 5
# Fuzz targets run half as many at once as build jobs, so JOBS bounds the fuzz run too.
FUZZ_JOBS ?= $(shell echo $$(( ($(JOBS) + 1) / 2 )))
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(SANITIZE),-DPEMRIK_SANITIZE=ON,)

.PHONY: all deps configure build run test bench fuzz fuzz-run clean

all: build

deps:
	@tools/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/apps/desktop/pemrik-desktop $(ARGS)

test: build fuzz-run
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600 $(if $(RETRY),--repeat until-pass:2,)

bench: build
	@failed=""; \
	for program in $(BUILD_DIR)/bench/bench_*; do \
	  [ -x "$$program" ] || continue; \
	  echo "== $$(basename $$program)"; \
	  "$$program" || failed="$$failed $$(basename $$program)"; \
	done; \
	if cmake --build $(BUILD_DIR) --target help | grep -q '^bench_window_start:'; then \
	  echo "== bench_window_start"; \
	  cmake --build $(BUILD_DIR) --target bench_window_start || failed="$$failed bench_window_start"; \
	fi; \
	if [ -n "$$failed" ]; then echo "failed:$$failed"; exit 1; fi

$(FUZZ_DIR)/build.ninja:
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEMRIK_FUZZ=ON

fuzz: deps $(FUZZ_DIR)/build.ninja
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers

# Each fuzzer runs briefly over its seed corpus; a crash fails the run and leaves its input.
fuzz-run: fuzz
	@tools/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf build
