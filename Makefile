# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
# Warnings are errors here, in development and CI; a plain cmake build only shows them.
WERROR ?= ON

.PHONY: setup build test demo bench clean format format-check sanitize fuzz

setup:
	@bash scripts/setup.sh

# The Release configuration, as a packager builds it, so CI compiles exactly that.
build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DEW_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)/edgewarden

# Benchmarks are programs, not tests: each bench_* built from bench/*.cpp prints its figures.
bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$(basename $$b)"; $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(LINUX_BUILD)

# One clang build serves both: the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (the first fault found ends the test that ran into it), and the
# fuzz targets (tests/fuzz) as libFuzzer programs. Sharing it saves CI a second full build;
# the fuzzers' coverage hooks in the libraries cost the tests little.
SANITIZE_BUILD ?= build-sanitize
CLANGXX ?= clang++-14
CLANG_CONFIG = cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=$(CLANGXX) \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo -DEW_SANITIZE=ON -DEW_FUZZ=ON \
	-DEW_WERROR=$(WERROR) -DEW_BUILD_TESTS=ON -DEW_BUILD_BENCH=OFF >/dev/null
sanitize: setup
	@$(CLANG_CONFIG)
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Each fuzz target run for FUZZ_TIME seconds, FUZZ_JOBS at a time (scripts/fuzz.sh).
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 2
fuzz: setup
	@$(CLANG_CONFIG)
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target fuzz_targets
	@FUZZ_TIME=$(FUZZ_TIME) FUZZ_JOBS=$(FUZZ_JOBS) bash scripts/fuzz.sh $(SANITIZE_BUILD)

# The tree stays as clang-format (.clang-format) writes it; CI checks it.
SOURCES = $(shell git ls-files '*.cpp' '*.hpp')
format:
	@clang-format -i $(SOURCES)
format-check:
	@clang-format --dry-run --Werror $(SOURCES)

# The Windows console program, cross-built with mingw-w64 and tested under wine:
# $(WIN_BUILD)/edgewarden.exe. The first run on a machine also builds the Windows libraries.
WIN_BUILD ?= build-windows
.PHONY: windows
windows:
	@JOBS=$(JOBS) EW_WERROR=$(WERROR) bash scripts/windows/build.sh $(WIN_BUILD)
	@cd $(WIN_BUILD) && cpack -G ZIP >/dev/null && ls "$$PWD"/package/*.zip

# The static Linux programs, which need nothing of the system they run on:
# $(LINUX_BUILD)/x86_64/edgewarden and $(LINUX_BUILD)/aarch64/edgewarden. The x86_64 one passes
# this build's end-to-end tests, the aarch64 one its tests under qemu-user (scripts/linux/build.sh
# says which). The first run on a machine also builds their libraries.
LINUX_BUILD ?= build-linux
.PHONY: linux linux-tarballs
linux: build
	@JOBS=$(JOBS) EW_WERROR=$(WERROR) EW_HOST_BUILD=$(BUILD) bash scripts/linux/build.sh $(LINUX_BUILD)
# The two programs as tarballs, without running the tests again.
linux-tarballs:
	@JOBS=$(JOBS) EW_WERROR=$(WERROR) EW_LINUX_TESTS=0 bash scripts/linux/build.sh $(LINUX_BUILD)
	@for arch in x86_64 aarch64; do (cd $(LINUX_BUILD)/$$arch && cpack -G TGZ >/dev/null); done

# Release files. `package`: the Debian package, $(BUILD)/package/edgewarden_<version>_<arch>.deb
# (its contents: dpkg-deb --contents). `dist`: that package, the Windows zip, the two Linux
# tarballs, a source archive of the committed checkout and SHA256SUMS of them all, in dist/.
DIST ?= dist
VERSION = $(shell sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(BUILD)/CMakeCache.txt)
.PHONY: package dist
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls "$$PWD"/package/*.deb
dist: package windows linux-tarballs
	@rm -rf $(DIST) && mkdir -p $(DIST)
	@cp $(BUILD)/package/edgewarden_$(VERSION)_*.deb $(WIN_BUILD)/package/edgewarden-$(VERSION)-*.zip $(DIST)/
	@cp $(LINUX_BUILD)/*/package/edgewarden-$(VERSION)-linux-*.tar.gz $(DIST)/
	@git archive --format=tar.gz --prefix=edgewarden-$(VERSION)/ -o $(DIST)/edgewarden-$(VERSION).tar.gz HEAD
	@cd $(DIST) && sha256sum *.deb *.zip *.tar.gz >SHA256SUMS && cat SHA256SUMS
