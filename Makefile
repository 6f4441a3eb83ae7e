# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build test demo bench clean format format-check

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)/edgewarden

# Benchmarks are programs, not tests: each bench_* built from bench/*.cpp prints its figures.
bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$(basename $$b)"; $$b || exit 1; done

clean:
	rm -rf $(BUILD)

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
	@JOBS=$(JOBS) bash scripts/windows/build.sh $(WIN_BUILD)
	@cd $(WIN_BUILD) && cpack -G ZIP >/dev/null && ls "$$PWD"/package/*.zip

# Release files. `package`: the Debian package, $(BUILD)/package/edgewarden_<version>_<arch>.deb
# (its contents: dpkg-deb --contents). `dist`: that package, the Windows zip, a source archive
# of the committed checkout and SHA256SUMS of the three, in dist/.
DIST ?= dist
VERSION = $(shell sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(BUILD)/CMakeCache.txt)
.PHONY: package dist
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls "$$PWD"/package/*.deb
dist: package windows
	@rm -rf $(DIST) && mkdir -p $(DIST)
	@cp $(BUILD)/package/edgewarden_$(VERSION)_*.deb $(WIN_BUILD)/package/edgewarden-$(VERSION)-*.zip $(DIST)/
	@git archive --format=tar.gz --prefix=edgewarden-$(VERSION)/ -o $(DIST)/edgewarden-$(VERSION).tar.gz HEAD
	@cd $(DIST) && sha256sum *.deb *.zip *.tar.gz >SHA256SUMS && cat SHA256SUMS
