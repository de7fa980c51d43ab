// The AVX-512 (BW) form of the network's two kernels, and the check that the processor and
// the operating system can run it. Only the AVX2 build compiles the kernels, each function
// for that instruction set by its own attribute rather than by a switch or a pragma for the
// file: an inline function of a header compiled here could otherwise come out with
// instructions that other processors lack, and the linker keep that copy. They give the
// same bits as the other forms (eval/nnue.h has the reasoning; tests/nnue_test.cpp
// compares them where they can run).
#include <cpuid.h>

#include "eval/nnue_format.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace orvane {

namespace {

#if defined(__AVX2__)
constexpr unsigned cpuid_osxsave = 1u << 27;  // leaf 1, ECX
constexpr unsigned cpuid_avx512f = 1u << 16;  // leaf 7, EBX
constexpr unsigned cpuid_avx512bw = 1u << 30;
// XCR0: the SSE and AVX state, and the AVX-512 mask and upper register state.
constexpr unsigned long long xcr0_avx512 = 0x6 | 0xe0;

unsigned long long _xcr0() {
  unsigned lo = 0, hi = 0;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (unsigned long long)hi << 32 | lo;
}

bool _detect() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0 || eax < 7) return false;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & cpuid_osxsave) == 0) return false;
  if ((_xcr0() & xcr0_avx512) != xcr0_avx512) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & cpuid_avx512f) != 0 && (ebx & cpuid_avx512bw) != 0;
}

#define ORVANE_AVX512 __attribute__((target("avx512f,avx512bw")))

// Through memory: GCC 12 warns about its own intrinsics that move the upper lanes down
// (they start from an undefined register), and once per block the store costs nothing.
ORVANE_AVX512 i32 _hsum(__m512i x) {
  alignas(64) i32 lanes[16];
  _mm512_store_si512(lanes, x);
  i32 sum = 0;
  for (const i32 lane : lanes) sum += lane;
  return sum;
}
#endif

}  // namespace

bool nnue_avx512_usable() {
#if defined(__AVX2__)
  static const bool usable = _detect();
  return usable;
#else
  return false;
#endif
}

#if defined(__AVX2__)

ORVANE_AVX512 void nnue_avx512_apply_rows(int hidden, const i16* base, const i16* const* add,
                                          int n_add, const i16* const* sub, int n_sub, i16* out) {
  for (int j = 0; j < hidden; j += 32) {
    __m512i x = _mm512_load_si512(base + j);
    for (int i = 0; i < n_add; ++i) x = _mm512_add_epi16(x, _mm512_load_si512(add[i] + j));
    for (int i = 0; i < n_sub; ++i) x = _mm512_sub_epi16(x, _mm512_load_si512(sub[i] + j));
    _mm512_store_si512(out + j, x);
  }
}

ORVANE_AVX512 i64 nnue_avx512_side_sum(int hidden, const i16* acc, const i16* w, bool squared) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i qa = _mm512_set1_epi16(NNUE_QA);
  i64 total = 0;
  for (int block = 0; block < hidden; block += NNUE_SUM_BLOCK) {
    const int end = block + NNUE_SUM_BLOCK < hidden ? block + NNUE_SUM_BLOCK : hidden;
    __m512i sum = _mm512_setzero_si512();
    for (int j = block; j < end; j += 32) {
      __m512i x = _mm512_load_si512(acc + j);
      x = _mm512_min_epi16(_mm512_max_epi16(x, zero), qa);
      const __m512i y = _mm512_load_si512(w + j);
      const __m512i term = squared ? _mm512_madd_epi16(_mm512_mullo_epi16(x, y), x)
                                   : _mm512_madd_epi16(x, y);
      sum = _mm512_add_epi32(sum, term);
    }
    total += _hsum(sum);
  }
  return total;
}

#else

// Never called outside the AVX2 build (has_avx512_code is false there); defined so that
// every build links the same names.
void nnue_avx512_apply_rows(int, const i16*, const i16* const*, int, const i16* const*, int, i16*) {}
i64 nnue_avx512_side_sum(int, const i16*, const i16*, bool) { return 0; }

#endif

}  // namespace orvane
