# make run   builds the two programs (not the tests and benchmarks) and starts the game
# make test  builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# Both install the Debian packages the build needs when they are missing.

BUILD      ?= build/release
TEST_BUILD ?= build/test
POOL_BUILD ?= build/test-pooled
FUZZ_BUILD ?= build/fuzz
JOBS       ?= $(shell nproc)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# The compiler cache (installed by deps) serves every tree and every clone:
# paths under the repository are hashed relative to it and the build folder
# is left out of the hash, so a fresh clone in any folder hits what another
# clone, or another tree of this one, compiled. Expanded when a tree is
# configured, after deps ran.
CCACHE_LAUNCHER = env;CCACHE_BASEDIR=$(CURDIR);CCACHE_NOHASHDIR=true;ccache
LAUNCHER    = $(shell command -v ccache >/dev/null 2>&1 && \
                echo "'-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE_LAUNCHER)' '-DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE_LAUNCHER)'")
# Prints how long a stage of make test took.
STAGE      := tools/setup/stage.sh
CMAKE_TEST_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_SYSTEM_MALLOC=ON -DRUNNER_WERROR=ON \
                    -DRUNNER_TEST_HARNESS=ON

.PHONY: all deps build run test soak bench clean

all: build

deps:
	@tools/setup/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNNER_BUILD_BENCH=ON

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

# The game and the plain runner, with what they need (the archive tool that
# writes the game's archive); nothing else.
PROGRAMS := pyrel runner_exe pyrel-backend

run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target $(PROGRAMS)
	$(BUILD)/pyrel $(ARGS)

$(TEST_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(TEST_BUILD) $(GENERATOR) $(LAUNCHER) $(CMAKE_TEST_FLAGS)

# The pooled tree checks the optimised runner on the pooled heap: the test
# programs' own sources compile with -Og, and debug information holds line
# tables only (enough for a backtrace), which takes its build from 2200 to
# under 1000 s of processor time.
POOL_FLAGS := -O2 -g1 -DNDEBUG
$(POOL_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(POOL_BUILD) $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNNER_WERROR=ON \
	  -DRUNNER_TEST_HARNESS=ON -DRUNNER_LIGHT_TESTS=ON \
	  '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(POOL_FLAGS)' '-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(POOL_FLAGS)'

# The sanitizer build passes every allocation to the C heap so the sanitizers
# see each block; the tests then run once more on the pooled allocator the
# program really uses.
# The fuzz tree's reports need line tables only, as the pooled tree's.
$(FUZZ_BUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRUNNER_FUZZ=ON -DRUNNER_BUILD_TESTS=OFF -DRUNNER_SYSTEM_MALLOC=ON \
	  '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(POOL_FLAGS)' '-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(POOL_FLAGS)'

# Every stage prints its time. The tests draw on a virtual display of their
# own (tools/setup/with-display.sh; TEST_DISPLAY=current uses the desktop's).
# The fuzz tree builds only the fuzz targets and what they link.
test: deps $(TEST_BUILD)/CMakeCache.txt $(POOL_BUILD)/CMakeCache.txt $(FUZZ_BUILD)/CMakeCache.txt
	@$(STAGE) "sanitizer build" cmake --build $(TEST_BUILD) -j$(JOBS)
	@ALSOFT_DRIVERS=null $(STAGE) "sanitizer tests" tools/setup/with-display.sh ctest --test-dir $(TEST_BUILD) --output-on-failure -j$(JOBS)
	@$(STAGE) "pooled build" cmake --build $(POOL_BUILD) -j$(JOBS)
	@ALSOFT_DRIVERS=null $(STAGE) "pooled tests" tools/setup/with-display.sh ctest --test-dir $(POOL_BUILD) --output-on-failure -j$(JOBS)
	@$(STAGE) "fuzz build" cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets
	@$(STAGE) "fuzz tests" ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j$(JOBS)

# The whole ctest of the sanitizer and pooled trees, 5 times in a random
# order while busy loops load every core (tools/setup/soak.sh); the trees are
# built first.
soak: deps $(TEST_BUILD)/CMakeCache.txt $(POOL_BUILD)/CMakeCache.txt
	cmake --build $(TEST_BUILD) -j$(JOBS)
	cmake --build $(POOL_BUILD) -j$(JOBS)
	JOBS=$(JOBS) SOAK_TREES="$(TEST_BUILD) $(POOL_BUILD)" tools/setup/soak.sh

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
