# VESKA: `make demo` shows the program at work, `make test` runs the whole suite.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DVESKA_WERROR=ON
endif

.PHONY: all deps build test test-sanitize demo demo-menu bench fuzz soak install package clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# In CI the suite runs twice: first built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then as shipped (whose summary ends the output).
test: build $(if $(CI),test-sanitize)
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

test-sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize $(CMAKE_FLAGS) -DVESKA_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS) -- --no-print-directory
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 900

# The simulated Notepad sends a letter over a pty and `veska COM1 BRIEF.TXT` receives it.
demo: build
	@tools/demo/run.sh $(BUILD)

# The menu face in this terminal, with the simulated Notepad on COM1.
demo-menu: build
	@tools/demo/menu.sh $(BUILD)

bench: build
	@scripts/bench.sh $(BUILD)

# The libFuzzer targets (clang), all at once, FUZZ_SECONDS each; `make test` runs them briefly.
FUZZ_SECONDS ?= 600
fuzz: deps
	@fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# The fault soak: transfers against the simulated Notepad through a line that corrupts, drops,
# repeats and delays bytes, sends CAN and hangs up, with ESC at random moments; it prints its
# table and fails on wrong data, a hang or a terminal left changed. SOAK_SECONDS bounds the time
# in which new runs start; a run under way then still finishes: a silent Notepad costs the
# 55 s of the start's windows, a late one its delay on every block (a few minutes at most),
# while a hang-up ends a transfer within two seconds. `make test` runs a short one.
SOAK_RUNS ?= 400
SOAK_JOBS ?= 16
SOAK_SECONDS ?= 600
soak: build
	@$(BUILD)/veska-soak --profile full --runs $(SOAK_RUNS) --jobs $(SOAK_JOBS) --time-limit $(SOAK_SECONDS)

install: build
	@cmake --install $(BUILD) --component veska

# The Debian package $(BUILD)/veska_<version>_<arch>.deb (`apt install ./$(BUILD)/veska_…deb`);
# `make test` builds and checks it too (tests/package).
package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	@rm -rf $(BUILD)
