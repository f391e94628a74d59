# Two commands set up a new machine: `make run` and `make test`.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test test-asan bench screenshots fuzz lint format ci clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Builds only the program itself, not the tests and benchmarks.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target corvane
	./$(BUILD)/corvane

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer. Leak checks are
# off by default: fontconfig and JavaScriptCore keep allocations for the life of the
# process, which LeakSanitizer reports at exit; set ASAN_OPTIONS to choose otherwise.
ASAN_OPTIONS  ?= detect_leaks=0:abort_on_error=1
UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
test-asan:
	@ASAN_OPTIONS="$(ASAN_OPTIONS)" UBSAN_OPTIONS="$(UBSAN_OPTIONS)" \
	  $(MAKE) --no-print-directory test BUILD=build-asan BUILD_TYPE=Debug \
	  CMAKE_ARGS="-DCORVANE_SANITIZE=ON $(CMAKE_ARGS)"

# Pictures of the page in the real web view under Xvfb (light and dark), into
# $(BUILD)/screenshots.
screenshots: build
	@bash scripts/screenshots.sh $(BUILD)

bench: build
	@for b in $(BUILD)/tests/bench_*; do [ -x "$$b" ] && "$$b"; done

# Fuzz targets, one per parser of outside data (fuzz/CMakeLists.txt says how to add one):
# built with clang and libFuzzer into build-fuzz/ (clang is installed on first use, from
# scripts/fuzz-deps.txt) and run FUZZ_SECONDS each, seeded from the tests' inputs;
# FUZZ="json lyrics" runs only those, FUZZ_SECONDS=0 only builds. Not part of CI.
FUZZ_SECONDS ?= 60
FUZZ ?=
fuzz: deps
	@bash scripts/install-deps.sh scripts/fuzz-deps.txt
	@cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@[ "$(FUZZ_SECONDS)" = 0 ] || bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ)

# Coroutines that take reference parameters (the rule is in src/platform/runtime/runtime.hpp),
# found by clang-tidy over src/ with the build's compile database and generated headers;
# clang-tidy 16 is installed on first use, from scripts/lint-deps.txt (14 lacks the check).
# Asio's coroutine support is switched on by hand: it does not detect it under clang with
# g++'s library. LINT_FILES narrows it to some files. Slow (every source is parsed again);
# not in CI.
LINT_FILES ?= $(shell find src -name '*.cpp' | sort)
lint: build
	@bash scripts/install-deps.sh scripts/lint-deps.txt
	@printf '%s\n' $(LINT_FILES) | xargs -P $(JOBS) -n 4 clang-tidy-16 -p $(BUILD) --quiet \
	  --extra-arg=-DASIO_HAS_CO_AWAIT=1 --extra-arg=-DASIO_HAS_STD_COROUTINE=1 \
	  --checks='-*,cppcoreguidelines-avoid-reference-coroutine-parameters' --warnings-as-errors='*'

# Lays out every C++ source with the project's .clang-format.
format:
	@find src tests bench fuzz -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan build-fuzz ui/dist ui/node_modules
