# The README's two commands: `make demo` and `make check`.
# BUILD and BUILD_ASAN name the build directories (relative to this folder or absolute; spaces allowed).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
BUILD_ASAN ?= build-asan
# The ThreadSanitizer tree of `make tsan`.
BUILD_TSAN ?= build-tsan
# The fuzz tree (clang, libFuzzer) and the seconds `make fuzz` gives each harness.
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_JOBS ?= 1
# `make install`: the installation prefix, and the staging directory a package is built in.
PREFIX ?= /usr/local
DESTDIR ?=

# The build's own lines, warnings and errors stay; the nested makes' directory lines go.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build build-asan build-tsan tsan build-fuzz check fuzz demo sweep install clean

all: build

# The build tree's configuration, shared by `make build` and `make install`. It asks for CMake's
# file-API reply from the first configuration on: scripts/check-named-files reads the product targets there.
CONFIGURE = mkdir -p "$(BUILD)/.cmake/api/v1/query" && : >"$(BUILD)/.cmake/api/v1/query/codemodel-v2" && \
  cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null

deps:
	@scripts/install-deps

configure: deps
	@$(CONFIGURE)

build: configure
	@cmake --build "$(BUILD)" -j $(JOBS)

build-asan: deps
	@cmake -S . -B "$(BUILD_ASAN)" -DCMAKE_BUILD_TYPE=Debug -DVOSKA_SANITIZE=ON >/dev/null
	@cmake --build "$(BUILD_ASAN)" -j $(JOBS)

# The library and the test that calls it from several threads while events flow, built with
# ThreadSanitizer and run on the simulated server: a data race fails it with the sanitizer's report.
build-tsan: deps
	@cmake -S . -B "$(BUILD_TSAN)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSKA_TSAN=ON >/dev/null
	@cmake --build "$(BUILD_TSAN)" -j $(JOBS) --target voska simhost simdriver voska_sim_threads_test

tsan: build-tsan
	@cd "$(BUILD_TSAN)" && TSAN_OPTIONS="halt_on_error=1 exitcode=66 $(TSAN_OPTIONS)" \
	  ctest --output-on-failure -R '^Threads\.'

build-fuzz: deps
	@cmake -S . -B "$(BUILD_FUZZ)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSKA_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build "$(BUILD_FUZZ)" -j $(JOBS) --target fuzzers

fuzz: build-fuzz
	@scripts/fuzz-run "$(BUILD_FUZZ)" "$(FUZZ_SECONDS)" "$(FUZZ_JOBS)"

# The fuzz harnesses' seeds are replayed in the ASan tree (label "fuzz"); `make fuzz` builds the fuzz tree.
check: build build-asan
	@echo "Tests of $(BUILD):"
	@cd "$(BUILD)" && ctest --output-on-failure -j $(JOBS)
	@echo "Tests of $(BUILD_ASAN) (AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz harnesses over their seeds):"
	@cd "$(BUILD_ASAN)" && ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo "$(BUILD)"

# The converged fault sweep's whole matrix (tests/e2e/sweep; `make check` runs a part of it), JOBS
# simulated servers side by side.
sweep: build
	@SWEEP_JOBS="$(JOBS)" bash tests/e2e/sweep/sweep.sh full "$(CURDIR)" "$(BUILD)" "$(BUILD)/sweep-full"

# The library, its headers and pkg-config file, and the programs, stripped (their debug information
# names the build tree). Only what is installed is built, with what the machine has: installing never
# installs a package (no install-deps, no sudo).
install:
	@$(CONFIGURE)
	@cmake --build "$(BUILD)" -j $(JOBS) --target voska tolvane grellan selkran
	@DESTDIR="$(DESTDIR)" cmake --install "$(BUILD)" --strip

clean:
	rm -rf -- "$(BUILD)" "$(BUILD_ASAN)" "$(BUILD_TSAN)" "$(BUILD_FUZZ)"
