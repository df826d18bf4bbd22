# Short commands over scripts/ and cmake. Test and release builds live in separate folders.
JOBS ?= $(shell nproc)
GEN  := -G Ninja

.PHONY: deps build run test test-build bench bench-build fuzz tsan tsan-build unity-check clean screenshots format format-check

deps:
	@scripts/install-deps

# The test tree also compiles the benchmarks (run by `make bench` from a
# Release tree), so a benchmark that stops compiling fails the tests.
build/test/build.ninja: CMakeLists.txt
	cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTL_SANITIZE=ON -DTL_BUILD_TESTS=ON -DTL_BUILD_BENCH=ON

# Besides each case in a process of its own, CTest runs every test program
# once whole with its cases shuffled (label whole): a case that leaves the
# process changed fails the cases after it. SHUFFLE_SEED replays an order
# (each whole run prints its seed).
test-build: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)

test: test-build
	cd build/test && $(if $(SHUFFLE_SEED),TL_SHUFFLE_SEED=$(SHUFFLE_SEED)) ctest --output-on-failure -j $(JOBS) --timeout 600

# PNG screenshots for a person to look at: the display's pixel probes and an
# ImGui frame in the program's fonts, drawn by OpenGL under a virtual X server;
# the desktop's window, menus, dialogs and icons grabbed offscreen; and the
# whole program after Z under a virtual X server (desktop.png), with eight
# cameras in live view and after a Shoot All (capture_*.png), the status
# corner of 32 cameras after a busy double Z, a busy double External API Shoot
# and with 12 lost (statuscorner_*.png; its tooltip drawn offscreen, also after
# a Format of 32 cameras that all refused it: statuscorner_format_32_failed.png),
# the Photos tab after a Clean (tab_photos_after_clean.png),
# the display's windows re-docked before and after a restart (dock_*.png),
# the filmstrip after a 128-camera Shoot All (filmstrip_128.png), the dock
# column after the docks were tabbed to fit 1024x768 and the Log switched off
# (desktop_docks_tabbed_1024x768.png) and the Cameras window of 128 cameras in
# the main slot after a restart, before any photo, then with half of them lost
# (cameras_window_*.png), and the Options dialog with a long session name and
# expression on a 1024x768 screen (dialog_options_long_1024x768.png), and on a
# 1024x768 screen with 32 cameras: Camera Controls brought forward from behind
# another dock's tab by W (keys_w_raised_*), the corner after all lost cameras
# came back, its tooltip open (statuscorner_all_back_*), the corner at its
# narrowest after a rollback (statuscorner_rollback_*) and the Capture tab with
# the photo display off (capture_display_off_*).
SHOTS := $(CURDIR)/build/screenshots
# $(call xvfb_shots,<screen>,<script>): a process test of the whole program
# under a virtual X server of that screen size, its screenshots into SHOTS.
xvfb_shots = env LIBGL_ALWAYS_SOFTWARE=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-gl.supp \
  xvfb-run -a -s "-screen 0 $(1)x24 -noreset" tlvistrel/tests/gui/xvfb/$(2) build/test/tlvistrel/vistrel4 $(SHOTS) || exit 1
screenshots: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS) --target tlgfx_gl_tests tlvistrelgui_gl_tests tlvistrelgui_tests vistrel4
	@mkdir -p $(SHOTS)
	@for t in build/test/tlgfx/tlgfx_gl_tests build/test/tlvistrel/tlvistrelgui_gl_tests; do \
	  env TL_SCREENSHOT_DIR=$(SHOTS) QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-gl.supp xvfb-run -a $$t --gtest_brief=1 || exit 1; done
	@cd build/test/tlvistrel && env TL_SCREENSHOT_DIR=$(SHOTS) QT_QPA_PLATFORM=offscreen \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-gui.supp ./tlvistrelgui_tests \
	  --gtest_filter='DesktopScreenshots*' --gtest_brief=1 >/dev/null 2>&1 || \
	  { echo "the desktop's screenshots failed: run tlvistrelgui_tests --gtest_filter='DesktopScreenshots.*'"; exit 1; }
	@$(call xvfb_shots,1280x1024,desktop_test.sh)
	@$(call xvfb_shots,1280x1024,capture_test.py)
	@$(call xvfb_shots,1366x768,statuscorner_test.sh)
	@$(call xvfb_shots,1280x1024,display_input_test.py)
	@for size in 1366x768 1024x768; do $(call xvfb_shots,$${size},layout_test.sh); done
	@$(call xvfb_shots,1024x768,docktabs_test.sh)
	@$(call xvfb_shots,1366x768,cameraswindow_test.sh)
	@$(call xvfb_shots,1024x768,options_test.sh)
	@$(call xvfb_shots,1024x768,rigscale_test.sh)
	@ls -1 $(SHOTS)/*.png

build: deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTL_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

# The program headless with simulated cameras and the External API on, and
# scripts/demo-client, which shoots all cameras three times once the API
# answers; the program then listens until Ctrl-C. Its settings, log and photos
# go under RUN_HOME (the user's HOME unless given); another HOME leaves the
# user's XDG folders out too. Ctrl-C reaches both from the terminal; a TERM
# to make is passed on to the program. The client stops when the program has
# ended (it exits 1 when its API's port is taken), and the program's exit
# code is make's.
RUN_HOME ?= $(HOME)
RUN_ENV := HOME="$(RUN_HOME)"
ifneq ($(RUN_HOME),$(HOME))
RUN_ENV := env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME $(RUN_ENV)
endif
run: build
	@mkdir -p "$(RUN_HOME)"
	@$(RUN_ENV) build/release/tlvistrel/vistrel4 --cli --api & pid=$$!; \
	  trap 'kill -TERM $$pid 2>/dev/null' TERM; trap ':' INT; \
	  scripts/demo-client --pid $$pid || true; \
	  status=; while [ -z "$$status" ]; do wait $$pid; s=$$?; kill -0 $$pid 2>/dev/null || status=$$s; done; \
	  exit $$status

# Each case runs at least this many seconds, so the ratios are steady figures.
BENCH_MIN_TIME ?= 0.5
bench-build: deps
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DTL_BUILD_TESTS=OFF -DTL_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)

bench: bench-build
	@rm -f build/bench/ratios.txt; for b in build/bench/bench/bench_*; do echo "== $$b"; \
	  $$b --benchmark_min_time=$(BENCH_MIN_TIME) | tee build/bench/last.txt || exit 1; \
	  grep '^ratio ' build/bench/last.txt >> build/bench/ratios.txt; done; \
	  echo "== ratios"; cat build/bench/ratios.txt

# ThreadSanitizer over the test programs whose threads matter: the core's,
# the imaging's, the cameras', the GRID's and the application's (the
# desktop's is left out: Qt's own locking is not built for the sanitizer, so
# its thread pool shows races inside Qt). A tree of its own, since nothing of
# the AddressSanitizer tree can be shared, with only those programs (and the
# program the application's tests start) in it, each target one unit (half
# the build's time), and line tables for the reports rather than full debug
# information. The programs of a run go at once, as they mostly wait on
# sockets and timers, each through scripts/run-gtest: its log in
# build/tsan/<program>.log, and when it fails (a report fails it, exit code
# 66) its failed cases in gtest's words, the case a report came in, its seed
# and the command that replays it. Each run is a fresh process with its own
# shuffle: the suites' registries outlive --gtest_repeat iterations.
TSAN_RUNS ?= 3
TSAN_TESTS := tlcore/tlcore_tests tlimage/tlimage_tests tlcamera/tlcamera_tests tlgrid/tlgrid_tests tlvistrel/tlvistrel_tests
TSAN_OPTS := second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp
tsan: tsan-build
	@for i in $$(seq $(TSAN_RUNS)); do pids=; \
	  for t in $(TSAN_TESTS); do \
	    TSAN_OPTIONS="$(TSAN_OPTS) $$TSAN_OPTIONS" scripts/run-gtest --log build/tsan/$$(basename $$t).log \
	      build/tsan/$$t '--gtest_filter=-*Child.*' > build/tsan/$$(basename $$t).summary 2>&1 & pids="$$pids $$!"; \
	  done; failed=0; \
	  for p in $$pids; do wait $$p || failed=1; done; \
	  for t in $(TSAN_TESTS); do echo "== run $$i: $$(cat build/tsan/$$(basename $$t).summary)"; done; \
	  [ $$failed = 0 ] || exit 1; \
	done

tsan-build: deps
	cmake -S . -B build/tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTL_SANITIZE=OFF -DTL_BUILD_TESTS=ON -DTL_UNITY_BATCH=0 \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
	cmake --build build/tsan -j $(JOBS) --target $(notdir $(TSAN_TESTS))

# The fuzz build holds the fuzz targets, the seed writers and the libraries
# they link, not the desktop; scripts/run-fuzzers runs the targets, as many at
# once as there are jobs, each with its flags from fuzz/<name>.options.
FUZZ_SECONDS ?= 20
fuzz:
	@scripts/install-deps --fuzz
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTL_BUILD_TESTS=OFF -DTL_BUILD_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzz_all
	@scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build

# One format for every C and C++ file (.clang-format); format-check is CI's.
FORMAT_FILES = $(shell git ls-files --cached --others --exclude-standard '*.h' '*.c' '*.cpp' '*.inl')
format:
	@scripts/install-deps --format
	@clang-format-14 -i $(FORMAT_FILES)

# Each library and test program compiled as one unit (syntax and types only),
# so no two files of a target can share a private name whatever batch they
# fall in.
unity-check: deps build/test/build.ninja
	scripts/unity-check build/test $(JOBS)

format-check:
	@scripts/install-deps --format
	@clang-format-14 --dry-run --Werror $(FORMAT_FILES) || \
	  { echo "files above are not formatted: run make format"; exit 1; }
