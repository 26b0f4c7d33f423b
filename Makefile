# The two everyday commands: `make demo` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# What each target asks of the build; a target's settings hold for the
# targets it depends on too. DEPS are the package parts of
# scripts/install-deps.sh.
DEPS = build
TESTING = OFF
WERROR = OFF
BENCHMARKS = OFF

test: DEPS = build test
test: TESTING = ON
test: WERROR = ON
demo: DEPS = build demo
bench: DEPS = build test bench
bench: TESTING = ON
bench: BENCHMARKS = ON
fuzz: DEPS = build test fuzz
sanitize: DEPS = build test sanitize

.PHONY: deps build test sanitize demo bench fuzz install clean format

deps:
	@scripts/install-deps.sh $(DEPS)

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING) \
	    -DQUORVALE_WERROR=$(WERROR) -DQUORVALE_BENCHMARKS=$(BENCHMARKS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

# Every test again, built with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/; any report fails it.
sanitize: deps
	@scripts/sanitize.sh build-asan $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD_DIR)

bench: build
	@scripts/bench.sh $(BUILD_DIR)

# Installs the programs and the man page under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)

# Runs every fuzz target for FUZZ_SECONDS with libFuzzer (needs clang).
FUZZ_SECONDS ?= 60
fuzz: deps
	@scripts/fuzz.sh $(FUZZ_SECONDS)

# Rewrites every source file in the style of .clang-format.
format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
