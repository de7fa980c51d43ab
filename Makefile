# One engine program for this machine, for testers that build with make (OpenBench's
# workers run "make -j EXE=<name> CXX=<compiler> [EVALFILE=<network>]") and for people who
# prefer it. The CMake build does the work, in a folder of its own; the program built is the
# one the launcher would start on this processor, copied to EXE.
#
#   make [EXE=path] [CXX=compiler] [EVALFILE=network] [TUNE=1] [VARIANT=sse|no-popcnt|bmi2]
#   make clean
#
# EVALFILE builds that network in instead of eval/nets/default.nnue; TUNE=1 makes the search's
# tuned numbers options (search/tune.h). VARIANT, or ORVANE_BUILD in the environment, names
# the program instead of the processor.

EXE ?= orvane
CMAKE ?= cmake
BUILD_DIR ?= build/make
FATHOM_LIBRARY ?= fathom
EVALFILE ?=
TUNE ?=
VARIANT ?=

# The Debian package that holds the compiler named.
compiler_package = $(if $(findstring clang,$(CXX)),clang,$(or $(filter g++ g++-%,$(notdir $(CXX))),g++))
tune_switch = $(if $(filter-out 0 OFF off no,$(TUNE)),ON,OFF)
evalfile = $(if $(EVALFILE),$(abspath $(EVALFILE)))

# What the build needs, checked before anything is built: a missing tool stops make with one
# line that names the package to install.
ifeq ($(filter clean,$(MAKECMDGOALS)),)
ifeq ($(shell command -v $(CMAKE) 2>/dev/null),)
$(error CMake is missing ($(CMAKE)): install the Debian package cmake)
endif
ifeq ($(shell command -v $(CXX) 2>/dev/null),)
$(error the compiler $(CXX) is missing: install the Debian package $(compiler_package))
endif
fathom_check = $(shell mkdir -p $(BUILD_DIR) && printf '\043include <tbprobe.h>\nint main() { return 0; }\n' | \
  $(CXX) -x c++ - -o $(BUILD_DIR)/fathom-check -l$(FATHOM_LIBRARY) >/dev/null 2>&1 && echo found; \
  rm -f $(BUILD_DIR)/fathom-check)
ifneq ($(fathom_check),found)
$(error the Fathom tablebase library is missing: install the Debian package libfathom-dev)
endif
ifneq ($(EVALFILE),)
ifeq ($(wildcard $(EVALFILE)),)
$(error EVALFILE $(EVALFILE): no such file)
endif
endif
endif

.PHONY: all clean
all:
	@# Another compiler needs a new build folder: CMake keeps the first one it was given.
	@if [ -f $(BUILD_DIR)/CMakeCache.txt ] && ! grep -qxF 'ORVANE_MAKE_CXX:STRING=$(CXX)' $(BUILD_DIR)/CMakeCache.txt; then \
	  rm -rf $(BUILD_DIR); mkdir -p $(BUILD_DIR); fi
	@$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CXX) \
	  -DORVANE_MAKE_CXX:STRING=$(CXX) -DORVANE_EVALFILE='$(evalfile)' -DORVANE_TUNE=$(tune_switch) \
	  >$(BUILD_DIR)/configure.log 2>&1 || { cat $(BUILD_DIR)/configure.log >&2; exit 1; }
	+@$(CMAKE) --build $(BUILD_DIR) --target orvane-choice -- --no-print-directory
	+@variant=$$($(BUILD_DIR)/orvane-choice $(if $(VARIANT),--build=$(VARIANT))) && \
	  echo "make: building orvane-$$variant for this processor" && \
	  $(CMAKE) --build $(BUILD_DIR) --target orvane-$$variant -- --no-print-directory && \
	  cp $(BUILD_DIR)/orvane-$$variant '$(EXE)' && \
	  echo "make: wrote $(EXE) (orvane-$$variant)"

clean:
	rm -rf $(BUILD_DIR) '$(EXE)'
	@rmdir -p --ignore-fail-on-non-empty $(dir $(BUILD_DIR)) 2>/dev/null || true
