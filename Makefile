# One-command entry points. On a fresh Debian 12 machine:
#   make test   install dependencies, build the workspace, run every test,
#               then the unit tests, fuzz targets and a short nodelet soak
#               under sanitizers
#   make demo   install, build, then run the simulated radar through the suite
#   make fuzz   run every fuzz target for FUZZ_SECONDS seconds
#   make tsan   build the node programs with ThreadSanitizer, run their node
#               tests and a TSAN_SECONDS run of driver and recorder fed by
#               the simulated radar, and the nodelet soak (not part of
#               make test)
#   make bench  build, then run every benchmark program (figures, no verdict)
#
# BUILD_DIR/DEVEL_DIR move the catkin build elsewhere; PACKAGES limits the
# build to the named packages and their dependencies (space separated).
# The sanitizer builds always take the whole workspace, in SAN_BUILD_DIR and
# SAN_DEVEL_DIR (AddressSanitizer, UndefinedBehaviorSanitizer), TSAN_BUILD_DIR
# and TSAN_DEVEL_DIR (ThreadSanitizer).

SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD_DIR ?= $(ROOT)/build
DEVEL_DIR ?= $(ROOT)/devel
PACKAGES ?=
JOBS ?= 2

CATKIN_MAKE = catkin_make -C $(ROOT) --build $(BUILD_DIR) \
	-DCATKIN_DEVEL_PREFIX=$(DEVEL_DIR) \
	-DPYTHON_EXECUTABLE=/usr/bin/python3 \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCATKIN_WHITELIST_PACKAGES="$(subst $(eval) ,;,$(strip $(PACKAGES)))"

# The same workspace compiled by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer; coverage instrumentation everywhere so the
# libraries also serve the fuzz targets (RADAR_FUZZ adds those). Only the
# targets named in scripts/sanitizer_targets.txt are built.
SAN_BUILD_DIR ?= $(BUILD_DIR)_sanitize
SAN_DEVEL_DIR ?= $(DEVEL_DIR)_sanitize
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -fsanitize=fuzzer-no-link
SAN_TARGETS := $(shell awk '$$1 == "unit" || $$1 == "program" || $$1 == "node" || $$1 == "manager" || $$1 == "nodelet" { print $$2 } $$1 == "fuzz" { print $$2, $$3 }' $(ROOT)/scripts/sanitizer_targets.txt)

# The node programs and their node tests once more, with ThreadSanitizer.
TSAN_BUILD_DIR ?= $(BUILD_DIR)_tsan
TSAN_DEVEL_DIR ?= $(DEVEL_DIR)_tsan
TSANITIZE := -fsanitize=thread -fno-omit-frame-pointer
TSAN_TARGETS := $(shell awk '$$1 == "program" || $$1 == "node" || $$1 == "manager" || $$1 == "nodelet" { print $$2 }' $(ROOT)/scripts/sanitizer_targets.txt)
TSAN_SECONDS ?= 30
# Seconds of the nodelet soak (nodelet_soak.sh): `make tsan`, `make
# sanitize-test`, and the short run of `make test`.
TSAN_NODELET_SECONDS ?= 90
SAN_NODELET_SECONDS ?= 90
TEST_NODELET_SECONDS ?= 25

CATKIN_MAKE_SANITIZE = catkin_make -C $(ROOT) --build $(SAN_BUILD_DIR) \
	-DCATKIN_DEVEL_PREFIX=$(SAN_DEVEL_DIR) \
	-DPYTHON_EXECUTABLE=/usr/bin/python3 \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
	-DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	-DRADAR_FUZZ=ON \
	-DCATKIN_WHITELIST_PACKAGES=""

CATKIN_MAKE_TSAN = catkin_make -C $(ROOT) --build $(TSAN_BUILD_DIR) \
	-DCATKIN_DEVEL_PREFIX=$(TSAN_DEVEL_DIR) \
	-DPYTHON_EXECUTABLE=/usr/bin/python3 \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
	-DCMAKE_C_FLAGS="$(TSANITIZE)" -DCMAKE_CXX_FLAGS="$(TSANITIZE)" \
	-DCATKIN_WHITELIST_PACKAGES=""

# Seconds each fuzz target runs in `make fuzz`, and in `make test`.
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 20
# `make fuzz` only: executions per target instead of seconds (0: seconds),
# and the targets to run (default: every one).
FUZZ_RUNS ?= 0
FUZZ_TARGETS ?=

.PHONY: bootstrap build test demo bench clean sanitize-build sanitize-test fuzz tsan

bootstrap:
	@$(ROOT)/scripts/bootstrap.sh

# A jsk stand-in set aside or brought back (cmake/stand_ins.cmake) takes a
# fresh configure, which catkin_make would not run by itself.
STAND_INS = cmake -DSOURCE_DIR=$(ROOT)/src -DDEVEL_PREFIX=$(1) -P $(ROOT)/cmake/stand_ins.cmake 2>&1 | \
	grep -q 'stand-ins changed' && echo --force-cmake

# The environment the tests run in is taken once, at the first configure, and
# holds only the devel folders that exist by then: the Python one, which the
# message generators fill later, is made first so that rostopic and the other
# Python tools find the workspace's messages.
PYTHON_DIR = mkdir -p $(1)/lib/python3/dist-packages

build: bootstrap
	$(call PYTHON_DIR,$(DEVEL_DIR))
	$(CATKIN_MAKE) $$($(call STAND_INS,$(DEVEL_DIR))) -j$(JOBS)

# Every step records its results before the summary counts them; a failed
# step still lets the later ones run.
test: build sanitize-build
	rm -rf $(BUILD_DIR)/test_results
	@status=0; \
	$(CATKIN_MAKE) -j$(JOBS) run_tests || status=1; \
	$(ROOT)/scripts/sanitizer_tests.sh $(SAN_DEVEL_DIR) $(BUILD_DIR)/test_results/sanitize unit node || status=1; \
	$(ROOT)/scripts/fuzz.sh $(SAN_DEVEL_DIR) $(SAN_BUILD_DIR)/fuzz $(TEST_FUZZ_SECONDS) $(BUILD_DIR)/test_results/fuzz || status=1; \
	RADAR_SIM=$(DEVEL_DIR)/lib/radar_sim/radar_sim $(ROOT)/scripts/nodelet_soak.sh $(SAN_DEVEL_DIR) $(BUILD_DIR)/test_results/nodelet_soak $(TEST_NODELET_SECONDS) || status=1; \
	$(ROOT)/scripts/test_summary.sh $(BUILD_DIR)/test_results || status=1; \
	exit $$status

sanitize-build: bootstrap
	$(call PYTHON_DIR,$(SAN_DEVEL_DIR))
	$(CATKIN_MAKE_SANITIZE) $$($(call STAND_INS,$(SAN_DEVEL_DIR))) -j$(JOBS) $(SAN_TARGETS)

# The unit tests and node tests alone under sanitizers, and the nodelet soak.
sanitize-test: sanitize-build
	rm -rf $(SAN_BUILD_DIR)/test_results
	@status=0; \
	$(ROOT)/scripts/sanitizer_tests.sh $(SAN_DEVEL_DIR) $(SAN_BUILD_DIR)/test_results/sanitize unit node || status=1; \
	RADAR_SIM=$(DEVEL_DIR)/lib/radar_sim/radar_sim $(ROOT)/scripts/nodelet_soak.sh $(SAN_DEVEL_DIR) $(SAN_BUILD_DIR)/test_results/nodelet_soak $(SAN_NODELET_SECONDS) || status=1; \
	$(ROOT)/scripts/test_summary.sh $(SAN_BUILD_DIR)/test_results || status=1; \
	exit $$status

# ThreadSanitizer: the node tests, then driver and recorder fed by the
# simulated radar in socket and in capture mode (capture needs root), then
# the nodelet soak.
tsan: bootstrap
	$(CATKIN_MAKE_TSAN) -j$(JOBS) $(TSAN_TARGETS)
	rm -rf $(TSAN_BUILD_DIR)/test_results
	@status=0; \
	$(ROOT)/scripts/sanitizer_tests.sh $(TSAN_DEVEL_DIR) $(TSAN_BUILD_DIR)/test_results/tsan node || status=1; \
	$(ROOT)/scripts/sanitizer_soak.sh $(TSAN_DEVEL_DIR) $(TSAN_BUILD_DIR)/test_results/soak $(TSAN_SECONDS) || status=1; \
	RADAR_SIM=$(DEVEL_DIR)/lib/radar_sim/radar_sim $(ROOT)/scripts/nodelet_soak.sh $(TSAN_DEVEL_DIR) $(TSAN_BUILD_DIR)/test_results/nodelet_soak $(TSAN_NODELET_SECONDS) || status=1; \
	$(ROOT)/scripts/test_summary.sh $(TSAN_BUILD_DIR)/test_results || status=1; \
	exit $$status

# Replays the regression inputs, then fuzzes each target; new corpus entries
# stay in $(SAN_BUILD_DIR)/fuzz for the next run.
fuzz: sanitize-build
	@FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_TARGETS="$(FUZZ_TARGETS)" $(ROOT)/scripts/fuzz.sh $(SAN_DEVEL_DIR) $(SAN_BUILD_DIR)/fuzz $(FUZZ_SECONDS)

# Each prints its figures and the machine's core count. SOAK=seconds adds the
# long ingest run that prints the driver's resident size.
BENCHES := radar_driver/radar_driver_bench_frame radar_driver/radar_driver_bench_points \
	radar_driver/radar_driver_bench_sections radar_convert/radar_convert_bench point_viewer/bench_point_filter \
	pcd_recorder/pcd_recorder_bench_writer radar_sim/radar_sim_bench_frames \
	radar_sim/radar_sim_bench_latency radar_sim/radar_sim_bench_pipeline radar_sim/radar_sim_bench_ingest \
	radar_sim/radar_sim_bench_one_port radar_ego_motion/radar_ego_motion_bench
SOAK ?= 0

bench: build
	@set -e; source $(DEVEL_DIR)/setup.bash; \
	for b in $(BENCHES); do echo "== $$b"; $(DEVEL_DIR)/lib/$$b; echo; done; \
	if [ "$(SOAK)" != 0 ]; then echo "== soak"; $(DEVEL_DIR)/lib/radar_sim/radar_sim_bench_ingest --soak $(SOAK); fi

# DURATION=seconds (0: until Ctrl-C), RADARS=1..6, RATE=frames per second,
# NODELET=1: drivers, viewers and the recorder as nodelets in one manager.
DURATION ?= 0
NODELET ?= 0
RADARS ?= 3
RATE ?= 10

demo: build
	@DEVEL_DIR=$(DEVEL_DIR) DURATION=$(DURATION) RADARS=$(RADARS) RATE=$(RATE) NODELET=$(NODELET) $(ROOT)/scripts/demo.sh

clean:
	rm -rf $(BUILD_DIR) $(DEVEL_DIR) $(SAN_BUILD_DIR) $(SAN_DEVEL_DIR) $(TSAN_BUILD_DIR) $(TSAN_DEVEL_DIR)
