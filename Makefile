# The two commands of the README: `make run` and `make test`; plus `make bench`,
# `make check-fast`, `make package`, `make r-package`, `make test-sanitize`,
# `make fuzz` and `make format-check`.
BUILD    ?= build
JOBS     ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
# ccache, when the machine has it, makes rebuilds of other checkouts cheap; looked
# up when a build folder is configured, so a first `make` uses what deps installed.
LAUNCHER   = $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build run test bench check-fast package r-package test-sanitize fuzz format-check clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release $(LAUNCHER)

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-demo $(BUILD)/bin

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build r-package
	@bash scripts/run-bench $(BUILD)

# The fast path for stored results against the exact path on CHECK_RECORDS random
# records: prints the records that differ (must be 0), the fallbacks and the speed-up.
CHECK_RECORDS ?= 20000
check-fast: build
	$(BUILD)/tests/vetra_check_fast --records $(CHECK_RECORDS) data/Parameters.dat \
	  data/GeneratingParameters.dat tests/data/examples/Parameters.dat tests/data/calib/small-model.dat

# The Debian package build/vetra_<version>-1_amd64.deb (apt install ./build/vetra_*.deb)
# and its debug symbols, build/vetra-dbgsym_<version>-1_amd64.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# The R package build/r/vetra_<version>.tar.gz (install it with R CMD INSTALL).
r-package: configure
	cmake --build $(BUILD) --target vetra_r_package

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the release compiler, optimised with debug lines so the suite stays quick).
SANITIZE_BUILD ?= build-asan
test-sanitize: deps
	@test -f $(SANITIZE_BUILD)/CMakeCache.txt || cmake -S . -B $(SANITIZE_BUILD) -G "$(GENERATOR)" \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVETRA_SANITIZE=ON -DVETRA_BENCH=OFF $(LAUNCHER)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=$(ASAN_OPTIONS_TESTS) \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900
ASAN_OPTIONS_TESTS := detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1

# libFuzzer targets under fuzz/, built with clang in their own folder; each runs
# FUZZ_SECONDS seconds from its seed corpus and any finding fails the run.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) \
	  -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVETRA_FUZZ=ON -DVETRA_BENCH=OFF $(LAUNCHER)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target vetra_fuzzers
	@bash fuzz/run-all $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

# Every C++ file laid out as .clang-format says (CI runs it first).
format-check: deps
	@bash scripts/check-format

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
