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
