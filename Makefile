# VESKA: `make demo` shows the program at work, `make test` runs the whole suite.
BUILD   ?= build
JOBS    ?= $(shell nproc)
# Most of the suite waits rather than computes (a window over a pty, a paced line, a paced
# Notepad, the soak's runs): the shipped build's suite runs three tests per job.
TEST_JOBS ?= $(shell echo $$((3 * $(JOBS))))
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DVESKA_WERROR=ON
endif
# `make install`: a Release build of its own, stripped, into $(DESTDIR)$(PREFIX).
PREFIX  ?= /usr/local
RELEASE_BUILD ?= $(BUILD)-release

.PHONY: all deps build program test test-sanitize demo demo-menu bench fuzz soak hunt install uninstall package clean

all: build

# What the test suite needs (scripts/install-deps.sh program, test or bench: what each target needs).
deps:
	@scripts/install-deps.sh test

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# The program, its man page and README, and the simulated Notepad that the demos run: no test
# tools, no test targets.
program:
	@scripts/install-deps.sh program
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target veska veska_docs notepad-sim -- --no-print-directory

# In CI the suite runs twice: first built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then as shipped (whose summary ends the output).
test: build $(if $(CI),test-sanitize)
	@cd $(BUILD) && ctest -j $(TEST_JOBS) --output-on-failure --timeout 600 --no-tests=error

test-sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize $(CMAKE_FLAGS) -DVESKA_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS) -- --no-print-directory
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 900

# The simulated Notepad sends a letter over a pty and `veska COM1 BRIEF.TXT` receives it.
demo: program
	@tools/demo/run.sh $(BUILD)

# The menu face in this terminal, with the simulated Notepad on COM1.
demo-menu: program
	@tools/demo/menu.sh $(BUILD)

bench:
	@scripts/install-deps.sh bench
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory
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

# The hunt: the faults that once made a cut file look complete, against notepad-sim, lrzsz and
# python3-xmodem in turn, at 4800 baud; its table per fault class goes into a note as it stands.
HUNT_RUNS ?= 420
HUNT_JOBS ?= 6
HUNT_SEED ?= 31
hunt: build
	@$(BUILD)/veska-soak --profile hunt --runs $(HUNT_RUNS) --jobs $(HUNT_JOBS) --seed $(HUNT_SEED) --time-limit 3600

install:
	@scripts/install-deps.sh program
	@cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DVESKA_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target veska veska_docs -- --no-print-directory
	@DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_BUILD) --component veska --strip --prefix "$(PREFIX)"

# Removes what `make install` installed (the same DESTDIR), as its manifest lists it.
uninstall:
	@DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(RELEASE_BUILD)/install_manifest_veska.txt -P cmake/uninstall.cmake

# The Debian package $(BUILD)/veska_<version>-<release>_<arch>.deb (`apt install ./$(BUILD)/veska_…deb`),
# built from debian/ as Debian builds it (dpkg-buildpackage, without the suite) in a copy of the
# tree below $(BUILD)/package; `make test` builds it twice and checks it (tests/package).
package:
	@scripts/install-deps.sh program
	@deb=$$(scripts/build-package.sh $(BUILD)/package) && mkdir -p $(BUILD) && cp "$$deb" $(BUILD)/ && \
	  echo "$(BUILD)/$$(basename "$$deb")"

clean:
	@rm -rf $(BUILD) $(RELEASE_BUILD)
