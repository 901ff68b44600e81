# Thin wrapper over CMake. A changed CMAKE_ARGS configures the build again;
# `make clean` starts from an empty build folder (for an option to fall back
# to its default, say).
#
# `make run` and `make test` first install the Debian packages they need and
# lack (tools/deps; NO_INSTALL=1 refuses and names them instead). `make run`
# builds only cc_model, quietly, and runs it; `make test` builds both programs
# and all their tests and fails when no test ran.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
ARGS_FILE := $(BUILD)/cmake-args.txt
# The package groups of tools/deps each goal needs.
RUN_DEPS := build
TEST_DEPS := build test exact python

.PHONY: all build run test bench clean FORCE

all: build

# Installs what is missing; the next build then configures again, so that
# CMake finds what was installed.
define install_deps
	@if [ -n "$$(tools/deps missing $(1))" ]; then tools/deps install $(1) && rm -f $(ARGS_FILE); fi
endef

# Rewritten only when CMAKE_ARGS differs from the last configure's.
$(ARGS_FILE): FORCE
	@mkdir -p $(BUILD)
	@printf '%s\n' '$(CMAKE_ARGS)' | cmp -s - $@ || printf '%s\n' '$(CMAKE_ARGS)' > $@

# The configure output goes to $(BUILD)/configure.log, shown when it fails
# and, except for `make run`, also when it succeeds.
$(BUILD)/CMakeCache.txt: $(ARGS_FILE)
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) > $(BUILD)/configure.log 2>&1 || \
	  { cat $(BUILD)/configure.log; exit 1; }
	@$(if $(QUIET),,cat $(BUILD)/configure.log)
	@touch $@

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only the program, its build output shown only when the build fails, so
# that the run's header stays on the screen.
run:
	$(call install_deps,$(RUN_DEPS))
	@$(MAKE) --no-print-directory QUIET=1 $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) --target cc_model -j $(JOBS) > $(BUILD)/build-run.log 2>&1 || \
	  { cat $(BUILD)/build-run.log; exit 1; }
	@./$(BUILD)/cc_model

# GoogleTest missing would leave nothing to run: that is a failure, as is a
# CTest run that finds no test.
test:
	$(call install_deps,$(TEST_DEPS))
	@$(MAKE) --no-print-directory build
	@grep -q '^CC_MODEL_TESTS_BUILT:INTERNAL=ON$$' $(BUILD)/CMakeCache.txt || \
	  { echo "make test: no tests are built (GoogleTest not found, or CC_MODEL_BUILD_TESTS off)" >&2; exit 1; }
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

bench: build
	./$(BUILD)/bench/cc_model_bench

clean:
	rm -rf $(BUILD)
