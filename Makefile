# Raziviz Avodoru — build, install, run, test and benchmark.
#
#   make run     installs what is missing, builds, runs the install step, starts the program
#   make test    installs what is missing, builds, runs every test (GUI tests under Xvfb)
#   make bench   builds and runs the benchmarks

BUILD_DIR   ?= build
BUILD_TYPE  ?= RelWithDebInfo
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=

# Let ccache reuse objects between clones of the repository in other folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all bootstrap configure build build-app install run demo test test-unit test-gui bench soak test-asan test-tsan clean format

all: build

bootstrap:
	@bash scripts/bootstrap.sh

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/CMakeCache.txt

build: bootstrap configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what a user runs: the program, the controller plug-ins and the tools
# (install step, demo). The tests and benchmarks are built by make test / bench.
APP_TARGETS := RazivizAvodoru VidurozIdav_VST3 Vovir_VST3 rav-install rav-demo
build-app: bootstrap configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(APP_TARGETS)

install: build-app
	bash scripts/install.sh $(BUILD_DIR)

# Xvfb runs with -noreset: when its last client (the window manager) goes, a
# resetting Xvfb signals xvfb-run, whose cleanup it may catch in the middle; it
# then ended with status 5 instead of the program's own (about 1 run in 30).
run: install
	@if [ -n "$$DISPLAY" ]; then \
	  $(BUILD_DIR)/src/RazivizAvodoru; \
	else \
	  echo "No X display (DISPLAY is not set): running the program on a virtual display (Xvfb); stop it with Ctrl+C."; \
	  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/with-window-manager.sh $(BUILD_DIR)/src/RazivizAvodoru; \
	fi

# A demo library with a three-song show, opened in the show player (press Space to play).
demo: install
	$(BUILD_DIR)/tools/rav-demo
	@if [ -n "$$DISPLAY" ]; then \
	  $(BUILD_DIR)/src/RazivizAvodoru --play-show "Demo show"; \
	else \
	  echo "No X display (DISPLAY is not set): running the program on a virtual display (Xvfb); stop it with Ctrl+C."; \
	  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/with-window-manager.sh $(BUILD_DIR)/src/RazivizAvodoru --play-show "Demo show"; \
	fi

# The folders' include direction and the code's layout are checked first
# (scripts/check-includes.sh, scripts/format.sh --check).
test: build
	bash scripts/check-includes.sh
	bash scripts/format.sh --check
	bash scripts/run-tests.sh $(BUILD_DIR)

# Rewrites every C++ file to the layout in .clang-format.
format: bootstrap
	bash scripts/format.sh

bench: build
	$(BUILD_DIR)/bench/rav_bench

# The soak: the program plays a 40-song show on a JACK dummy server (48 kHz, 128
# frames) while a seeded driver browses, edits and rehearses. SOAK_MINUTES (10)
# sets its length and SOAK_SEED (1) the driver's choices; the CSV, the plot and
# the screenshots go to $(BUILD_DIR)/soak and $(BUILD_DIR)/screenshots.
SOAK_MINUTES ?= 10
SOAK_SEED    ?= 1
SOAK_PERIOD  ?= 128
soak: build
	RAV_SOAK_SECONDS=$$(( $(SOAK_MINUTES) * 60 )) RAV_SOAK_SEED=$(SOAK_SEED) RAV_SOAK_SHOT_SECONDS=180 \
	  RAV_SOAK_PERIOD=$(SOAK_PERIOD) \
	  RAV_SOAK_DIR=$(abspath $(BUILD_DIR))/soak \
	  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/with-window-manager.sh \
	  $(BUILD_DIR)/tests/rav_gui_tests --gtest_filter='Soak.*'

# The address and undefined-behaviour sanitizers. LeakSanitizer checks every
# program's end; the few reports from outside our code that cannot be mended
# from it (a system library's own allocations) are suppressed in
# tests/support/lsan.supp, each with its reason.
# GCC 12's sanitizer runtime intercepts __tls_get_addr and takes a thread-local
# block of a loaded library (the controller plug-ins) whose address happens to sit
# 16 bytes into a page for an old glibc's header, reads the two words before it
# as a range, and LeakSanitizer's tracer then dies at the program's end ("Tracer
# caught signal 11"). intercept_tls_get_addr=0 turns that guess off: those
# blocks are then scanned as the ordinary memory they are.
# test-asan-unit (run by CI after make test) builds only what the unit tier
# runs (the unit tests, the benchmarks and the controller plug-ins) and runs it.
ASAN_BUILD = BUILD_DIR=build-asan BUILD_TYPE=Debug CMAKE_FLAGS="-DRAV_SANITIZE=address,undefined"
ASAN_ENV   = ASAN_OPTIONS="intercept_tls_get_addr=0" \
             LSAN_OPTIONS="suppressions=$(CURDIR)/tests/support/lsan.supp" UBSAN_OPTIONS="print_stacktrace=1"
# Two GUI tests measure the stage itself and are left out here: the show's
# recording must have no gap but the AutoStart ones, and the soak limits lateness
# and memory growth; an unoptimised build whose allocator keeps freed memory in
# quarantine can meet neither. Every other GUI test runs.
ASAN_EXCLUDE ?= ^(ShowPerformance|Soak)\.
test-asan: bootstrap
	$(ASAN_ENV) RAV_TEST_EXCLUDE='$(ASAN_EXCLUDE)' $(MAKE) test $(ASAN_BUILD)

.PHONY: test-asan-unit
test-asan-unit: bootstrap
	$(MAKE) configure $(ASAN_BUILD)
	cmake --build build-asan -j $(JOBS) --target rav_tests rav_bench
	$(ASAN_ENV) bash scripts/run-tests.sh build-asan unit

# JUCE's own JACK device fills its active-port masks while its callback already
# reads them; that race is outside our code and suppressed (tests/audio/tsan-jack.supp).
# Left out, as the thread sanitizer (on a Debug build) makes the program many
# times slower, and they run in every `make test`: the three tests that hold the
# program to stage timing (every cue on time while its song plays, at the
# controller and at the lights; the soak's lateness limits), and the editing
# end-to-end test, whose song editor takes longer to open and draw than its
# steps wait for; and the chooser test that types paths, pastes and presses
# Return into a second file chooser through the X server, of whose keys the
# slowed program now and then misses one (2 of 8 runs of it alone; it passes
# in make test and make test-asan).
# The tests install the controller plug-ins of the same build. A sanitized
# program run by hand must also load sanitized plug-ins (bash
# scripts/install.sh build-tsan): in the normal build's plug-ins the sanitizer
# sees no synchronization and reports races inside them that are not there.
TSAN_EXCLUDE ?= ^(ShowPerformance|ShowLights|Soak|Editing)\.|^NewcomerTest\.TheImportChooser
test-tsan: bootstrap
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/audio/tsan-jack.supp" RAV_TEST_EXCLUDE='$(TSAN_EXCLUDE)' RAV_TEST_TIMEOUT=900 \
	  $(MAKE) test BUILD_DIR=build-tsan BUILD_TYPE=Debug CMAKE_FLAGS="-DRAV_SANITIZE=thread"

clean:
	rm -rf build build-asan build-tsan
