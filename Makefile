# Thin wrapper over CMake. A changed CMAKE_ARGS configures the build again;
# `make clean` starts from an empty build folder (for an option to fall back
# to its default, say).
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
ARGS_FILE := $(BUILD)/cmake-args.txt

.PHONY: all build run test bench clean FORCE

all: build

# Rewritten only when CMAKE_ARGS differs from the last configure's.
$(ARGS_FILE): FORCE
	@mkdir -p $(BUILD)
	@printf '%s\n' '$(CMAKE_ARGS)' | cmp -s - $@ || printf '%s\n' '$(CMAKE_ARGS)' > $@

$(BUILD)/CMakeCache.txt: $(ARGS_FILE)
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	@touch $@

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/cc_model

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/bench/cc_model_bench

clean:
	rm -rf $(BUILD)
