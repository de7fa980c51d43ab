// The one seeded generator of everything that must repeat from a seed: book orders,
// random plies, node jitter, the shuffles of the data tools. splitmix64, with ranges and a
// shuffle of our own: the standard library's distributions and std::shuffle may differ
// between implementations, so a seed would not give the same data everywhere.
#pragma once

#include <cstddef>
#include <utility>

#include "board/types.h"

namespace orvane {

constexpr u64 SPLITMIX_GAMMA = 0x9e3779b97f4a7c15ULL;

// The finaliser of splitmix64: every input bit moves about half the output bits.
constexpr u64 mix64(u64 x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A seed for item `index` of a run seeded with `seed`: neighbouring items get unrelated
// streams.
constexpr u64 mix_seed(u64 seed, u64 index) { return mix64(seed + SPLITMIX_GAMMA * (index + 1)); }

struct random_t {
  u64 state;  // the seed, then advanced by every draw
};

constexpr u64 random_u64(random_t* r) {
  r->state += SPLITMIX_GAMMA;
  return mix64(r->state);
}

// Uniform in [0, n); 0 when n is 0. A plain remainder would favour the low values when n
// does not divide 2^64, so draws below 2^64 mod n are drawn again: what is left is a whole
// number of runs of n values.
constexpr u64 random_below(random_t* r, u64 n) {
  if (n == 0) return 0;
  const u64 rejected = (0 - n) % n;
  for (;;) {
    const u64 x = random_u64(r);
    if (x >= rejected) return x % n;
  }
}

// Uniform in [lo, hi], both included; lo when hi < lo.
constexpr i64 random_between(random_t* r, i64 lo, i64 hi) {
  if (hi <= lo) return lo;
  const u64 span = u64(hi) - u64(lo);  // in unsigned arithmetic: no overflow
  const u64 x = span == ~u64{0} ? random_u64(r) : random_below(r, span + 1);
  return i64(u64(lo) + x);
}

// Fisher-Yates over anything with size() and [].
template <typename Items>
void random_shuffle(Items& items, random_t* r) {
  for (std::size_t i = items.size(); i > 1; --i)
    std::swap(items[i - 1], items[std::size_t(random_below(r, u64(i)))]);
}

}  // namespace orvane
