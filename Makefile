# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
CONFIG ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export CCACHE_SLOPPINESS := time_macros,include_file_mtime,include_file_ctime

STANDALONE := $(BUILD_DIR)/source/Veltrane_artefacts/$(CONFIG)/Standalone/veltrane-v
ARTEFACTS := $(BUILD_DIR)/source/Veltrane_artefacts/$(CONFIG)
# `make install`: programs, desktop entry and icon under PREFIX; the plug-ins
# in ~/.lv2 and ~/.vst3 (or PREFIX/lib/lv2 and PREFIX/lib/vst3 for another PREFIX).
PREFIX ?= $(HOME)/.local
# `make soak MINUTES=N`
MINUTES ?= 10

.PHONY: all deps configure build run test bench bench-peers bench-peers-jalv tsan clean install uninstall validate soak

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
# test`): real-time factors offline, CPU % of a core paced at real time.
BENCH_PEERS_ARGS ?= --both --probe-keys
BENCHHOST := $(BUILD_DIR)/bin/veltrane-benchhost

bench-peers: configure
	@bash scripts/install-peers.sh
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target veltrane-benchhost
	$(BENCHHOST) $(BENCH_PEERS_ARGS)

# The same loads in a real host: jalv on a dummy JACK server.
bench-peers-jalv: configure
	@bash scripts/install-peers.sh
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target veltrane-benchhost
	bash tools/benchhost/jalv-paced.sh $(BENCHHOST) $(BUILD_DIR)/source/Veltrane_artefacts/$(CONFIG)/LV2/veltrane-v.lv2

# The concurrency tests under ThreadSanitizer, in a build of their own.
tsan: deps
	cmake -S . -B $(BUILD_DIR)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_TSAN=ON -DVELTRANE_BENCHMARKS=OFF
	cmake --build $(BUILD_DIR)-tsan --parallel $(JOBS) --target veltrane-core-tests
	cd $(BUILD_DIR)-tsan && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure -L concurrency

install: build
	BUILD_DIR="$(BUILD_DIR)" CONFIG="$(CONFIG)" PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" LV2DIR="$(LV2DIR)" VST3DIR="$(VST3DIR)" bash scripts/install.sh install

uninstall:
	PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" LV2DIR="$(LV2DIR)" VST3DIR="$(VST3DIR)" bash scripts/install.sh uninstall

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
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-tsan
