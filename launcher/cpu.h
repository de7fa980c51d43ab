// The launcher's choice of program: what it reads from the processor, and which of the
// three builds runs best on it. Kept apart from the reading so that the choice can be
// tried on any processor description.
#pragma once

#include <string_view>

namespace orvane::launcher {

enum class vendor_t { intel, amd, other };

// The processor as cpuid describes it.
struct cpu_t {
  bool popcnt;
  bool bmi2;
  bool avx2;  // the processor has it and the system saves the 256-bit registers
  vendor_t vendor;
  int family;  // the base family, plus the extended one when the base is 0xf
};

enum class build_t { none, no_popcnt, sse, bmi2 };

// What to start: the build, and the first of the launcher's arguments to pass on.
struct launch_t {
  build_t build;  // none: the forced name is not one of the builds
  std::string_view forced;  // the name that forced the build, empty when the processor chose
  int first_arg;
};

// The processor this program runs on.
cpu_t detect_cpu();

// Whether AVX2 instructions may run, from the cpuid and xgetbv words that tell: leaf 7's
// EBX bit 5 (AVX2), leaf 1's ECX bit 27 (OSXSAVE: the system manages the extended state)
// and, only readable when that bit is set, XCR0 bits 1 and 2 (it saves the SSE and the
// upper AVX halves of the registers on a switch).
bool avx2_usable(unsigned leaf1_ecx, unsigned leaf7_ebx, unsigned long long xcr0);

// 1 when pext runs in a cycle or so; AMD processors before Zen 3 take a cycle per bit.
int has_fast_pext(const cpu_t& cpu);

// The fastest build that runs on the processor. The BMI2 build also evaluates the network
// with AVX2, so it needs both.
build_t best_build(const cpu_t& cpu);

// "sse", "no-popcnt" or "bmi2"; none for any other name.
build_t build_named(std::string_view name);
const char* build_name(build_t build);

// "--build=NAME" as the first argument, taken off the arguments passed on, forces a build;
// else a nonempty ORVANE_BUILD (forced_env, null when unset) does; else the processor decides.
launch_t choose_launch(const cpu_t& cpu, int argc, const char* const* argv,
                       const char* forced_env);

}  // namespace orvane::launcher
