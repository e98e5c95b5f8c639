# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
CONFIG ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export CCACHE_SLOPPINESS := time_macros,include_file_mtime,include_file_ctime

STANDALONE := $(BUILD_DIR)/source/Veltrane_artefacts/$(CONFIG)/Standalone/veltrane-v
ARTEFACTS := $(BUILD_DIR)/source/Veltrane_artefacts/$(CONFIG)
# `make install`: programs, desktop entry and icon under PREFIX; the plug-ins
# in ~/.lv2 and ~/.vst3 (or PREFIX/lib/lv2 and PREFIX/lib/vst3 for another PREFIX),
# the VST3 presets in ~/.vst3/presets (or PREFIX/share/vst3/presets).
PREFIX ?= $(HOME)/.local
# `make soak MINUTES=N`
MINUTES ?= 10

.PHONY: all deps configure build run test bench bench-peers bench-peers-jalv asan tsan fuzz clean install uninstall validate soak

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/CMakeCache.txt: CMakeLists.txt | deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(CONFIG)

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	$(STANDALONE)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

bench: build
	$(BUILD_DIR)/bin/veltrane-bench
	bash bench/render-loads.sh $(BUILD_DIR)/bin/veltrane-render

# Our LV2 and VST3 beside setbfree and synthv1 (installed here, not by `make
# test`): real-time factors offline, CPU % of a core and the worst blocks paced
# at real time.
BENCH_PEERS_ARGS ?= --both --probe-keys
BENCHHOST := $(BUILD_DIR)/bin/veltrane-benchhost

bench-peers: configure
	@bash scripts/install-peers.sh
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target veltrane-benchhost
	$(BENCHHOST) $(BENCH_PEERS_ARGS)

# The three steady loads in a real host, jalv on a dummy JACK server: one
# table of real-time factors. Options (--repeats, --scale) in JALV_ARGS.
JALV_ARGS ?=

bench-peers-jalv: configure
	@bash scripts/install-peers.sh
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target veltrane-benchhost
	bash tools/benchhost/jalv-paced.sh $(JALV_ARGS) $(BENCHHOST) $(BUILD_DIR)/source/Veltrane_artefacts/$(CONFIG)/LV2/veltrane-v.lv2

# The whole test suite under sanitizers, each in a build of its own; any report
# fails the run. Suppressions (JUCE's own false positives only) are in
# tests/sanitizers/, each with the reason.
SANITIZER_FILES := $(CURDIR)/tests/sanitizers

asan: deps
	cmake -S . -B $(BUILD_DIR)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_ASAN=ON -DVELTRANE_BENCHMARKS=OFF
	cmake --build $(BUILD_DIR)-asan --parallel $(JOBS)
	cd $(BUILD_DIR)-asan && \
	  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1" \
	  LSAN_OPTIONS="suppressions=$(SANITIZER_FILES)/lsan.supp:print_suppressions=0" \
	  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$(SANITIZER_FILES)/ubsan.supp" \
	  ctest --output-on-failure --parallel $(JOBS)

tsan: deps
	cmake -S . -B $(BUILD_DIR)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_TSAN=ON -DVELTRANE_BENCHMARKS=OFF
	cmake --build $(BUILD_DIR)-tsan --parallel $(JOBS)
	cd $(BUILD_DIR)-tsan && \
	  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(SANITIZER_FILES)/tsan.supp" \
	  ctest --output-on-failure --parallel $(JOBS)

# libFuzzer with clang, in a build of its own: each target runs FUZZ_SECONDS
# from the seeds in fuzz/corpus/<target>/ (what it finds stays in the build
# tree) and the run fails on any crash, leak, hang or sanitizer report; a
# finding is written to $(BUILD_DIR)-fuzz/artifacts/.
FUZZ_SECONDS ?= 300
FUZZ_TARGETS := state midi-stream midi-file

fuzz:
	@bash scripts/install-deps.sh fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD_DIR)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_FUZZ=ON \
	  -DBUILD_TESTING=OFF -DVELTRANE_BENCHMARKS=OFF
	cmake --build $(BUILD_DIR)-fuzz --parallel $(JOBS) --target $(addprefix veltrane-fuzz-,$(FUZZ_TARGETS))
	@mkdir -p $(BUILD_DIR)-fuzz/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD_DIR)-fuzz/corpus/$$t; \
	  echo "== fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
	  $(BUILD_DIR)-fuzz/bin/veltrane-fuzz-$$t -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=$(BUILD_DIR)-fuzz/artifacts/$$t- \
	    $(BUILD_DIR)-fuzz/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

install: build
	BUILD_DIR="$(BUILD_DIR)" CONFIG="$(CONFIG)" PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" LV2DIR="$(LV2DIR)" VST3DIR="$(VST3DIR)" VST3PRESETDIR="$(VST3PRESETDIR)" bash scripts/install.sh install

uninstall:
	PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" LV2DIR="$(LV2DIR)" VST3DIR="$(VST3DIR)" VST3PRESETDIR="$(VST3PRESETDIR)" bash scripts/install.sh uninstall

# Our plug-in validator on both formats, each in a host of JUCE's own.
validate: build
	@status=0; \
	bash tests/hosts/with-display.sh $(BUILD_DIR)/bin/veltrane-validate $(ARTEFACTS)/VST3/veltrane-v.vst3 || status=1; \
	bash tests/hosts/with-display.sh $(BUILD_DIR)/bin/veltrane-validate $(ARTEFACTS)/LV2/veltrane-v.lv2 || status=1; \
	exit $$status

# The instrument played hard from three threads for MINUTES minutes.
soak: build
	$(BUILD_DIR)/bin/veltrane-soak --minutes $(MINUTES)

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-tsan $(BUILD_DIR)-asan $(BUILD_DIR)-fuzz
