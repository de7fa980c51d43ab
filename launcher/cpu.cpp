/*
 * Reads the processor through cpuid and xgetbv into a plain description, then turns that
 * description, or a name given by the user, into the build to start. Only detect_cpu and its
 * helper _xcr0 touch the hardware; the choice functions work from their arguments alone, so they
 * answer the same on any machine. choose_launch tries the first argument, then the environment
 * string, then best_build, and a name it cannot match ends the search with none instead of moving
 * on to the next source.
 */
#include "launcher/cpu.h"

#include <cpuid.h>

#include <cstring>

namespace orvane::launcher {

namespace {

constexpr int zen3_family = 0x19;
constexpr std::string_view build_argument = "--build=";

struct named_build_t {
  const char* name;
  build_t build;
};

constexpr named_build_t build_names[] = {
    {"no-popcnt", build_t::no_popcnt},
    {"sse", build_t::sse},
    {"bmi2", build_t::bmi2},
};

// Leaf 0 spells the vendor across EBX, EDX, ECX, hence the copy order; the thirteenth byte stays
// zero to end the string for strcmp.
vendor_t _vendor(unsigned ebx, unsigned ecx, unsigned edx) {
  char text[13] = {};
  std::memcpy(text, &ebx, 4);
  std::memcpy(text + 4, &edx, 4);
  std::memcpy(text + 8, &ecx, 4);
  if (std::strcmp(text, "GenuineIntel") == 0) return vendor_t::intel;
  if (std::strcmp(text, "AuthenticAMD") == 0) return vendor_t::amd;
  return vendor_t::other;
}

// XCR0, the extended state the system saves; readable only where OSXSAVE is set.
unsigned long long _xcr0() {
  unsigned lo = 0, hi = 0;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (unsigned long long)hi << 32 | lo;
}

constexpr unsigned cpuid_avx2 = 1u << 5;      // leaf 7, EBX
constexpr unsigned cpuid_osxsave = 1u << 27;  // leaf 1, ECX
constexpr unsigned long long xcr0_sse_avx = 0x6;

}  // namespace

bool avx2_usable(unsigned leaf1_ecx, unsigned leaf7_ebx, unsigned long long xcr0) {
  return (leaf7_ebx & cpuid_avx2) != 0 && (leaf1_ecx & cpuid_osxsave) != 0 &&
         (xcr0 & xcr0_sse_avx) == xcr0_sse_avx;
}

cpu_t detect_cpu() {
  cpu_t cpu{false, false, false, vendor_t::other, 0};
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return cpu;
  const unsigned max_leaf = eax;
  cpu.vendor = _vendor(ebx, ecx, edx);
  unsigned leaf1_ecx = 0;
  if (max_leaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    leaf1_ecx = ecx;
    cpu.popcnt = (ecx & bit_POPCNT) != 0;
    const int base = int((eax >> 8) & 0xf);
    // The extended family counts only when the base is 0xf: Zen 2 gives 0xf + 0x8 = 0x17, while an
    // Intel base of 6 stays 6.
    cpu.family = base == 0xf ? base + int((eax >> 20) & 0xff) : base;
  }
  unsigned leaf7_ebx = 0;
  if (max_leaf >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    leaf7_ebx = ebx;
    cpu.bmi2 = (ebx & bit_BMI2) != 0;
  }
  // xgetbv is an illegal instruction without OSXSAVE, so it is skipped then, and the 0 fails the
  // mask in avx2_usable.
  const unsigned long long xcr0 = (leaf1_ecx & cpuid_osxsave) != 0 ? _xcr0() : 0;
  cpu.avx2 = avx2_usable(leaf1_ecx, leaf7_ebx, xcr0);
  return cpu;
}

// Other vendors' processors with BMI2 (Hygon's, built on the first Zen) are not known to
// have a fast one.
int has_fast_pext(const cpu_t& cpu) {
  if (!cpu.bmi2) return 0;
  if (cpu.vendor == vendor_t::intel) return 1;
  return cpu.vendor == vendor_t::amd && cpu.family >= zen3_family;
}

// The BMI2 build counts bits with popcnt as well, and runs the network's AVX2 kernels.
build_t best_build(const cpu_t& cpu) {
  if (!cpu.popcnt) return build_t::no_popcnt;
  return has_fast_pext(cpu) && cpu.avx2 ? build_t::bmi2 : build_t::sse;
}

build_t build_named(std::string_view name) {
  for (const auto& b : build_names)
    if (name == b.name) return b.build;
  return build_t::none;
}

const char* build_name(build_t build) {
  for (const auto& b : build_names)
    if (build == b.build) return b.name;
  return "none";
}

launch_t choose_launch(const cpu_t& cpu, int argc, const char* const* argv,
                       const char* forced_env) {
  // The equals sign is part of the prefix, so a bare "--build" is left for the engine.
  if (argc > 1 && std::string_view(argv[1]).starts_with(build_argument)) {
    const std::string_view name = std::string_view(argv[1]).substr(build_argument.size());
    return {build_named(name), name, 2};
  }
  if (forced_env != nullptr && forced_env[0] != '\0')
    return {build_named(forced_env), forced_env, 1};
  return {best_build(cpu), {}, 1};
}

}  // namespace orvane::launcher
