# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
BUILD      ?= build
BENCHBUILD ?= build-bench
ASANBUILD  ?= build-asan
FUZZBUILD  ?= build-fuzz
PACKBUILD  ?= build-package
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
# QUILLON_NO_ASAN=1 skips the second test run under the sanitizers.
QUILLON_NO_ASAN ?=

# Leaks inside the system's font and GUI libraries are theirs, not ours.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps configure build run test test-asan fuzz-build fuzz bench package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/quillon

test: build fuzz-build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
ifeq ($(QUILLON_NO_ASAN),)
	@$(MAKE) --no-print-directory test-asan
endif

test-asan: deps
	@cmake -S . -B $(ASANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON >/dev/null
	@cmake --build $(ASANBUILD) -j $(JOBS)
	cd $(ASANBUILD) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The fuzz targets are built by `make test` so that they never rot; `make fuzz`
# also runs each for FUZZ_SECONDS.
fuzz-build:
	@scripts/install-deps --fuzz
	@cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON -DQUILLON_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz-all

fuzz: fuzz-build
	scripts/run-fuzz $(FUZZBUILD) $(FUZZ_SECONDS)

bench: deps
	@cmake -S . -B $(BENCHBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCHBUILD) -j $(JOBS)
	$(BENCHBUILD)/bin/quillon-bench

# A Debian package of an optimised build, left here as quillon_VERSION_ARCH.deb;
# `apt install ./quillon_*.deb` installs it with what it needs.
package: deps
	@cmake -S . -B $(PACKBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(PACKBUILD) -j $(JOBS)
	cd $(PACKBUILD) && cpack -G DEB
	cp $(PACKBUILD)/quillon_*.deb .

clean:
	rm -rf $(BUILD) $(BENCHBUILD) $(ASANBUILD) $(FUZZBUILD) $(PACKBUILD)
