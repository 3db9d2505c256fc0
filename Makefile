# One-command entry points. On a fresh Debian 12 machine:
#   make test   install dependencies, build the workspace, run every test
#   make demo   install, build, then run the simulated radar through the suite
#
# BUILD_DIR/DEVEL_DIR move the catkin build elsewhere; PACKAGES limits the
# build to the named packages and their dependencies (space separated).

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

.PHONY: bootstrap build test demo clean

bootstrap:
	@$(ROOT)/scripts/bootstrap.sh

build: bootstrap
	$(CATKIN_MAKE) -j$(JOBS)

test: build
	rm -rf $(BUILD_DIR)/test_results
	$(CATKIN_MAKE) -j$(JOBS) run_tests
	@$(ROOT)/scripts/test_summary.sh $(BUILD_DIR)/test_results

# DURATION=seconds (0: until Ctrl-C), RADARS=1..6, RATE=frames per second.
DURATION ?= 0
RADARS ?= 3
RATE ?= 10

demo: build
	@DEVEL_DIR=$(DEVEL_DIR) DURATION=$(DURATION) RADARS=$(RADARS) RATE=$(RATE) $(ROOT)/scripts/demo.sh

clean:
	rm -rf $(BUILD_DIR) $(DEVEL_DIR)
