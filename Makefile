# The two everyday commands: `make demo` and `make test`.
# JOBS is how many compile and test jobs run at once (default: every core).
JOBS ?= $(shell nproc)

# Each configuration has a build folder of its own, so that one target never
# rebuilds another's: the programs alone in build/ (build, demo, install),
# with the tests in build-test/, with the benchmarks in build-bench/; the
# sanitizers' build is build-asan/ and the fuzzers' build-fuzz/.
# Each target's settings: the build folder, what the build is asked for, and
# the package parts of scripts/install-deps.sh that it needs.
BUILD_DIR = build
DEPS = build
TESTING = OFF
WERROR = OFF
BENCHMARKS = OFF

test: BUILD_DIR = build-test
test: DEPS = build test
test: TESTING = ON
test: WERROR = ON
demo: DEPS = build demo
bench: BUILD_DIR = build-bench
bench: DEPS = build test bench
bench: TESTING = ON
bench: BENCHMARKS = ON

# Installs the target's packages, then configures and builds its folder.
define build-folder
	@scripts/install-deps.sh $(DEPS)
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING) \
	    -DQUORVALE_WERROR=$(WERROR) -DQUORVALE_BENCHMARKS=$(BENCHMARKS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
endef

.PHONY: deps build test sanitize demo bench fuzz install clean format

deps:
	@scripts/install-deps.sh $(DEPS)

build:
	$(build-folder)

test:
	$(build-folder)
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

# Every test again, built with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/; any report fails it.
sanitize:
	@scripts/install-deps.sh build test sanitize
	@scripts/sanitize.sh build-asan $(JOBS)

demo:
	$(build-folder)
	@scripts/demo.sh $(BUILD_DIR)

bench:
	$(build-folder)
	@scripts/bench.sh $(BUILD_DIR)

# Installs the programs and the man pages under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install:
	$(build-folder)
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf build build-test build-bench build-asan build-fuzz

# Runs every fuzz target for FUZZ_SECONDS with libFuzzer (needs clang).
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps.sh build test fuzz
	@scripts/fuzz.sh $(FUZZ_SECONDS)

# Rewrites every source file in the style of .clang-format.
format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
