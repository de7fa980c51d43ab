#include "tools/nnue/trainer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

#include "tools/tune/scale_search.h"

namespace orvane::nnue {

namespace {

constexpr double ADAM_BETA1 = 0.9;
constexpr double ADAM_BETA2 = 0.999;
constexpr double ADAM_EPSILON = 1e-8;

// K line search: a coarse scan, then golden sections around its best point.
constexpr tune::scale_search_t K_SEARCH{20, 2000, 20, 1.0, 40};

constexpr std::size_t LOSS_CHUNK = 4096;  // positions summed together by mean_loss
constexpr double PROGRESS_SECONDS = 10;

// 01: a CReLU net; 02 adds the activation after the hidden size; 03 the buckets and the
// file's flags after that. Each net is written in the least of them that holds it, which
// older trainers read too.
constexpr char CHECKPOINT_MAGIC[8] = {'O', 'R', 'V', 'T', 'R', 'N', '0', '1'};
constexpr char CHECKPOINT_MAGIC_ACTIVATION[8] = {'O', 'R', 'V', 'T', 'R', 'N', '0', '2'};
constexpr char CHECKPOINT_MAGIC_LAYOUT[8] = {'O', 'R', 'V', 'T', 'R', 'N', '0', '3'};

// Threads that share out the units of one job at a time, the caller among them (as
// thread 0), so that a batch does not pay for starting threads. A unit goes to whichever
// thread asks first, and the job is done when its units are: a thread that wakes late
// finds nothing left and is not waited for, which matters on a busy machine.
class worker_pool {
 public:
  // Starts threads - 1 workers, numbered from 1; a count of 0 or less is taken as 1. They are
  // started in the body, not in the initialiser of threads_, because loop uses the mutex and the
  // condition variables, which are declared after it and must exist first.
  explicit worker_pool(int threads) {
    for (int t = 1; t < std::max(threads, 1); ++t) threads_.emplace_back([this, t] { loop(t); });
  }
  // stop_ is set under the mutex, so that a worker which has just tested its condition and is
  // about to sleep cannot miss the wake-up. The joins come before the members the workers use are
  // destroyed.
  ~worker_pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  int size() const { return int(threads_.size()) + 1; }

  // job(unit, thread) for every unit in [0, units).
  void run(int units, const std::function<void(int, int)>& job) {
    if (units <= 0) return;
    u64 generation = 0;
    {
      // A worker learns of a new generation only under this mutex, so it finds the job, the unit
      // count and both counters set together. No late count from the job before can land in done_,
      // since run waited until all its units were counted.
      std::lock_guard<std::mutex> lock(mutex_);
      generation = ++generation_;
      job_ = &job;
      units_ = units;
      done_.store(0);
      ticket_.store(generation << 32);
    }
    if (!threads_.empty()) wake_.notify_all();
    // The caller takes units like any worker, then waits only for those still in other threads'
    // hands. Without workers it does the whole job here.
    work(generation, units, job, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    // The job must outlive its units, which this wait ensures. A worker that wakes after run has
    // returned may still copy the old job_ pointer, but work finds no unit left and never calls
    // it.
    finished_.wait(lock, [&] { return done_.load() == units; });
  }

 private:
  // Takes units of this generation's job while there are any. A ticket holds the
  // generation in its high half, so that a thread still holding an older job can never
  // take a unit of a newer one.
  void work(u64 generation, int units, const std::function<void(int, int)>& job, int thread) {
    for (;;) {
      u64 t = ticket_.load();
      do {
        if ((t >> 32) != generation || int(t & 0xffffffffu) >= units) return;
      } while (!ticket_.compare_exchange_weak(t, t + 1));
      job(int(t & 0xffffffffu), thread);
      // Counted under the lock, so that the thread waiting for the job takes every unit's
      // writes through the mutex too: the thread sanitizer does not follow the hand-over
      // through the counter alone, and flagged the next job's writes to the same buffers.
      std::lock_guard<std::mutex> lock(mutex_);
      if (done_.fetch_add(1) + 1 == units) finished_.notify_all();
    }
  }

  void loop(int thread) {
    u64 seen = 0;
    for (;;) {
      const std::function<void(int, int)>* job = nullptr;
      int units = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        // The generation, job and units are copied under one lock so that they belong together. A
        // worker that slept through several jobs goes straight to the newest.
        seen = generation_;
        job = job_;
        units = units_;
      }
      work(seen, units, *job, thread);
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  const std::function<void(int, int)>* job_ = nullptr;
  int units_ = 0;
  // Starts equal to the seen of a new worker, which therefore sleeps until the first run.
  u64 generation_ = 0;
  std::atomic<u64> ticket_{0};
  std::atomic<int> done_{0};
  bool stop_ = false;
};

// Per thread: the two accumulators of a full forward pass.
struct scratch_t {
  std::vector<float> us, them;
  explicit scratch_t(int h) : us(std::size_t(h)), them(std::size_t(h)) {}
};

inline float clip(float x) {
  x = x > 0.0f ? x : 0.0f;
  return x < 1.0f ? x : 1.0f;
}

// The activation and its slope: CReLU passes the gradient 1 inside (0, 1), SCReLU 2x
// there; both pass none outside.
template <nnue_activation A>
inline float act(float x) {
  if constexpr (A == nnue_activation::screlu) return clip(x) * clip(x);
  return clip(x);
}
template <nnue_activation A>
inline float act_slope(float x) {
  // The single & evaluates both comparisons where && could branch. At x = 0.25 the slope is 0.5
  // for SCReLU and 1 for CReLU; at 1.5, and at exactly 0 or 1, it is 0 for both.
  const float inside = float((x > 0.0f) & (x < 1.0f));
  if constexpr (A == nnue_activation::screlu) return inside * 2.0f * x;
  return inside;
}

// Eight units at a time in the compiler's vector type: the same operations on each unit
// as the scalar forms above, so the same bits, whichever instructions carry them (the
// compiler does not vectorise the clamps by itself).
using v8 = float __attribute__((vector_size(32)));
constexpr std::size_t V = 8;
inline v8 load8(const float* p) {
  v8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store8(float* p, v8 v) { std::memcpy(p, &v, sizeof v); }
inline v8 splat8(float x) { return v8{} + x; }
inline v8 clip8(v8 x) {
  const v8 zero = {}, one = splat8(1.0f);
  x = x > zero ? x : zero;
  return x < one ? x : one;
}
template <nnue_activation A>
inline v8 act8(v8 x) {
  if constexpr (A == nnue_activation::screlu) return clip8(x) * clip8(x);
  return clip8(x);
}
template <nnue_activation A>
inline v8 act_slope8(v8 x) {
  const v8 zero = {}, one = splat8(1.0f);
  const v8 inside = (x > zero) & (x < one) ? one : zero;
  if constexpr (A == nnue_activation::screlu) return inside * 2.0f * x;
  return inside;
}

// out[0, n) = bias + the rows of w (H = h floats each) named by rows[0, count), added in
// that order unit by unit. Blocks of units are summed in registers over all the rows,
// which spares a store per row and unit.
template <int B>
inline void add_rows_block(const float* bias, const float* w, std::size_t h, const u16* rows,
                           int count, float* out) {
  v8 a[B];
  for (int l = 0; l < B; ++l) a[l] = load8(bias + V * std::size_t(l));
  for (int q = 0; q < count; ++q) {
    const float* r = w + std::size_t(rows[q]) * h;
    for (int l = 0; l < B; ++l) a[l] += load8(r + V * std::size_t(l));
  }
  for (int l = 0; l < B; ++l) store8(out + V * std::size_t(l), a[l]);
}
// Up to eight vectors at once: independent sums, so that the adds do not wait on each other.
constexpr std::size_t MAX_BLOCK_VECTORS = 8;
inline void add_rows(const float* bias, const float* w, std::size_t h, const u16* rows, int count,
                     std::size_t n, float* out) {
  std::size_t j = 0;
  while (j + V <= n) {
    const std::size_t vectors = std::min((n - j) / V, MAX_BLOCK_VECTORS);
    switch (vectors) {
      case 1: add_rows_block<1>(bias + j, w + j, h, rows, count, out + j); break;
      case 2: add_rows_block<2>(bias + j, w + j, h, rows, count, out + j); break;
      case 3: add_rows_block<3>(bias + j, w + j, h, rows, count, out + j); break;
      case 4: add_rows_block<4>(bias + j, w + j, h, rows, count, out + j); break;
      case 5: add_rows_block<5>(bias + j, w + j, h, rows, count, out + j); break;
      case 6: add_rows_block<6>(bias + j, w + j, h, rows, count, out + j); break;
      case 7: add_rows_block<7>(bias + j, w + j, h, rows, count, out + j); break;
      default: add_rows_block<8>(bias + j, w + j, h, rows, count, out + j); break;
    }
    j += vectors * V;
  }
  for (; j < n; ++j) {
    float a = bias[j];
    for (int q = 0; q < count; ++q) a += w[std::size_t(rows[q]) * h + j];
    out[j] = a;
  }
}

// Forward pass into the scratch accumulators; returns y. out is the bucket's 2H output
// weights and out_bias its bias.
template <nnue_activation A>
inline double forward(const float* w, int h, std::size_t bias_at, const float* out, float out_bias,
                      const features_t& f, scratch_t* s) {
  float* us = s->us.data();
  float* them = s->them.data();
  add_rows(w + bias_at, w, std::size_t(h), f.us, f.count, std::size_t(h), us);
  add_rows(w + bias_at, w, std::size_t(h), f.them, f.count, std::size_t(h), them);
  // Partial sums in lanes, so that the compiler may keep them in one vector register
  // (it does not reorder a single float sum); added up in a fixed order.
  constexpr int LANES = 16;
  v8 lane[2] = {};
  int j = 0;
  for (; j + LANES <= h; j += LANES)
    for (int l = 0; l < 2; ++l) {
      const int at = j + l * int(V);
      lane[l] += act8<A>(load8(us + at)) * load8(out + at) +
                 act8<A>(load8(them + at)) * load8(out + h + at);
    }
  float y = 0;
  for (; j < h; ++j) y += act<A>(us[j]) * out[j] + act<A>(them[j]) * out[h + j];
  for (int l = 0; l < LANES; ++l) y += lane[l / int(V)][l % int(V)];
  return double(y) + double(out_bias);
}

double net_output(const float_net_t& net, const features_t& f, scratch_t* s) {
  const std::size_t h = std::size_t(net.hidden);
  const int bucket = nnue_bucket(f.count, net.buckets);
  const float* w = net.params.data();
  const float* out = w + net.out_weight_at() + std::size_t(bucket) * 2 * h;
  const float bias = w[net.out_bias_at() + std::size_t(bucket)];
  return net.activation == nnue_activation::screlu
             ? forward<nnue_activation::screlu>(w, net.hidden, net.ft_bias_at(), out, bias, f, s)
             : forward<nnue_activation::crelu>(w, net.hidden, net.ft_bias_at(), out, bias, f, s);
}

// What the first pass leaves of a position for the second.
struct position_pass_t {
  features_t f;
  float d = 0;      // the slope of the loss at y, times the batch's 1 / count
  int bucket = 0;
  double loss = 0;  // the squared error
};

constexpr std::size_t PASS_CHUNK = 256;  // positions a thread takes at a time in the first pass

// The first pass over positions [lo, hi) of the order.
void first_pass(const float_net_t& net, const std::vector<training_record_t>& records,
                const u32* index, std::size_t lo, std::size_t hi, double k, double lambda,
                float scale, position_pass_t* out, scratch_t* s) {
  for (std::size_t i = lo; i < hi; ++i) {
    const training_record_t& r = records[index[i]];
    position_pass_t& pp = out[i];
    record_features(r, &pp.f, net.mirrored);
    pp.bucket = nnue_bucket(pp.f.count, net.buckets);
    const double y = net_output(net, pp.f, s);
    const double p = sigmoid(y);
    const double e = p - target_of(r, k, lambda);
    pp.loss = e * e;
    pp.d = float(2 * e * p * (1 - p)) * scale;
  }
}

// The most units one range of the second pass holds, and the least it is given when the
// width allows. Each range reads every position's inputs and walks every active row, so a
// narrow range costs more per unit (one thread at 512 units: ranges of 8 take about
// twice as long as ranges of 64); the ranges are made as wide as gives each thread one.
constexpr int MAX_RANGE_UNITS = 64;
constexpr int MIN_RANGE_UNITS = 8;

// One slice's gradient of a range's columns, laid out as the range's total, and the
// first-layer rows it touched (the others hold 0).
struct slice_sum_t {
  std::vector<float> g;
  std::vector<u8> rows;
};

// A range of hidden units [lo, lo + n) and the gradients of its columns: the batch's total,
// row r's n values at r * n, then the first-layer biases, the output weights (per bucket,
// the side to move's n then the other side's) and, in the range that starts at unit 0, the
// output biases. With a thread or more for each range, the range's owner sums its slices
// one after another in one buffer; with fewer ranges than threads, its slices are shared
// out too, each summed in a buffer of its own, and added into the total once all are
// done. The sums are the same either way.
struct unit_range_t {
  int lo = 0, n = 0;
  std::vector<slice_sum_t> slices;  // one, or BATCH_SLICES when the slices are shared out
  std::vector<float> total;
  std::vector<u8> in_batch;  // first-layer rows the batch touched
  // The slices of this batch summed so far, when they are shared out (held apart so that
  // the record stays movable).
  std::unique_ptr<std::atomic<int>> slices_done = std::make_unique<std::atomic<int>>(0);
  std::size_t bias_at() const { return std::size_t(NNUE_INPUTS) * std::size_t(n); }
  std::size_t out_at() const { return bias_at() + std::size_t(n); }
  std::size_t out_bias_at(int buckets) const {
    return out_at() + std::size_t(buckets) * 2 * std::size_t(n);
  }
  bool shared() const { return slices.size() > 1; }
};

std::vector<unit_range_t> make_ranges(int hidden, int buckets, int threads) {
  int n = hidden;
  if (hidden > MIN_RANGE_UNITS) {
    const int wanted = std::max(1, threads);
    n = (hidden + wanted - 1) / wanted;
    n = (n + MIN_RANGE_UNITS - 1) / MIN_RANGE_UNITS * MIN_RANGE_UNITS;
    n = std::clamp(n, MIN_RANGE_UNITS, MAX_RANGE_UNITS);
  }
  const int count = (hidden + n - 1) / n;
  const std::size_t buffers = count < threads ? BATCH_SLICES : 1;
  std::vector<unit_range_t> ranges;
  for (int lo = 0; lo < hidden; lo += n) {
    unit_range_t r;
    r.lo = lo;
    r.n = std::min(n, hidden - lo);
    const std::size_t size = r.out_bias_at(buckets) + std::size_t(lo == 0 ? buckets : 0);
    r.slices.resize(buffers);
    for (slice_sum_t& sl : r.slices) {
      sl.g.assign(size, 0.0f);
      sl.rows.assign(NNUE_INPUTS, 0);
    }
    r.total.assign(size, 0.0f);
    r.in_batch.assign(NNUE_INPUTS, 0);
    ranges.push_back(std::move(r));
  }
  return ranges;
}

// A slice's sum into the range's total, leaving the slice's buffer zeroed: the first-layer
// rows it touched, then the rest whole.
void add_slice(unit_range_t* range, slice_sum_t* sl) {
  const std::size_t n = std::size_t(range->n);
  float* g = sl->g.data();
  float* total = range->total.data();
  for (int r = 0; r < NNUE_INPUTS; ++r) {
    if (!sl->rows[std::size_t(r)]) continue;
    sl->rows[std::size_t(r)] = 0;
    range->in_batch[std::size_t(r)] = 1;
    float* from = g + std::size_t(r) * n;
    float* to = total + std::size_t(r) * n;
    for (std::size_t j = 0; j < n; ++j) to[j] += from[j];
    std::fill(from, from + n, 0.0f);
  }
  for (std::size_t i = range->bias_at(); i < sl->g.size(); ++i) {
    total[i] += g[i];
    g[i] = 0.0f;
  }
}

// Sums the gradients of the range's columns over slice sl of the positions pass[0, count),
// in position order, into out (zeroed).
template <nnue_activation A>
void slice_gradient_for(const float_net_t& net, const position_pass_t* pass, std::size_t count,
                        const unit_range_t& range, int sl, slice_sum_t* out) {
  const std::size_t h = std::size_t(net.hidden), n = std::size_t(range.n);
  const std::size_t lo = std::size_t(range.lo);
  const int buckets = net.buckets;
  const float* w = net.params.data();
  const float* bias = w + net.ft_bias_at() + lo;
  float* __restrict g = out->g.data();
  float* __restrict g_fb = g + range.bias_at();
  u8* rows = out->rows.data();
  float us[MAX_RANGE_UNITS], them[MAX_RANGE_UNITS], d_us[MAX_RANGE_UNITS], d_them[MAX_RANGE_UNITS];
  const std::size_t first = count * std::size_t(sl) / BATCH_SLICES;
  const std::size_t last = count * std::size_t(sl + 1) / BATCH_SLICES;
  for (std::size_t i = first; i < last; ++i) {
    const position_pass_t& pp = pass[i];
    const features_t& f = pp.f;
    add_rows(bias, w + lo, h, f.us, f.count, n, us);
    add_rows(bias, w + lo, h, f.them, f.count, n, them);
    const float d = pp.d;
    const float* ow = w + net.out_weight_at() + std::size_t(pp.bucket) * 2 * h + lo;
    float* __restrict g_ow = g + range.out_at() + std::size_t(pp.bucket) * 2 * n;
    const v8 dv = splat8(d);
    std::size_t j = 0;
    for (; j + V <= n; j += V) {
      const v8 u = load8(us + j), t = load8(them + j);
      store8(g_ow + j, load8(g_ow + j) + dv * act8<A>(u));
      store8(g_ow + n + j, load8(g_ow + n + j) + dv * act8<A>(t));
      const v8 du = act_slope8<A>(u) * dv * load8(ow + j);
      const v8 dt = act_slope8<A>(t) * dv * load8(ow + h + j);
      store8(d_us + j, du);
      store8(d_them + j, dt);
      store8(g_fb + j, load8(g_fb + j) + (du + dt));
    }
    for (; j < n; ++j) {
      g_ow[j] += d * act<A>(us[j]);
      g_ow[n + j] += d * act<A>(them[j]);
      d_us[j] = act_slope<A>(us[j]) * d * ow[j];
      d_them[j] = act_slope<A>(them[j]) * d * ow[h + j];
      g_fb[j] += d_us[j] + d_them[j];
    }
    const std::size_t vn = n / V * V;
    for (int q = 0; q < f.count; ++q) {
      float* __restrict ra = g + std::size_t(f.us[q]) * n;
      float* __restrict rb = g + std::size_t(f.them[q]) * n;
      for (j = 0; j < vn; j += V) store8(ra + j, load8(ra + j) + load8(d_us + j));
      for (; j < n; ++j) ra[j] += d_us[j];
      for (j = 0; j < vn; j += V) store8(rb + j, load8(rb + j) + load8(d_them + j));
      for (; j < n; ++j) rb[j] += d_them[j];
      rows[f.us[q]] = 1;
      rows[f.them[q]] = 1;
    }
    if (lo == 0) g[range.out_bias_at(buckets) + std::size_t(pp.bucket)] += d;
  }
}

void slice_gradient(const float_net_t& net, const position_pass_t* pass, std::size_t count,
                    const unit_range_t& range, int sl, slice_sum_t* out) {
  if (net.activation == nnue_activation::screlu)
    slice_gradient_for<nnue_activation::screlu>(net, pass, count, range, sl, out);
  else
    slice_gradient_for<nnue_activation::crelu>(net, pass, count, range, sl, out);
}

// Where a value of the range's gradient lives in the net's parameters (i the index in
// the range's buffers, first-layer rows and biases; then the output's).
template <typename F>
void for_range_params(const float_net_t& net, const unit_range_t& range, F&& each) {
  const std::size_t h = std::size_t(net.hidden), n = std::size_t(range.n);
  const std::size_t lo = std::size_t(range.lo);
  const float ft = float(NNUE_FT_LIMIT), out = float(NNUE_OUT_LIMIT);
  for (int r = 0; r < NNUE_INPUTS; ++r)
    if (range.in_batch[std::size_t(r)]) each(std::size_t(r) * n, std::size_t(r) * h + lo, n, -ft, ft);
  each(range.bias_at(), net.ft_bias_at() + lo, n, -ft, ft);
  for (int b = 0; b < net.buckets; ++b) {
    const std::size_t at = range.out_at() + std::size_t(b) * 2 * n;
    const std::size_t to = net.out_weight_at() + std::size_t(b) * 2 * h + lo;
    each(at, to, n, -out, out);
    each(at + n, to + h, n, -out, out);
  }
  // The output biases are left unclamped: the file keeps them in 32 bits.
  if (lo == 0)
    each(range.out_bias_at(net.buckets), net.out_bias_at(), std::size_t(net.buckets), -1e30f, 1e30f);
}

// Lowest byte first, whatever the machine's own byte order: 0x0102 in 4 bytes becomes 02 01 00 00.
// get_bytes reads the same order back, starting from the highest byte.
void put_bytes(std::vector<unsigned char>* out, u64 v, int n) {
  for (int i = 0; i < n; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}
u64 get_bytes(const unsigned char* p, int n) {
  u64 v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
// Stores the bit patterns, so every weight and moment comes back exactly and a resumed run
// continues from the same numbers.
void put_floats(std::vector<unsigned char>* out, const std::vector<float>& v) {
  for (float x : v) put_bytes(out, std::bit_cast<u32>(x), 4);
}
// v must already have its final size, which decides how many bytes are read; the caller has to
// know that p holds four times as many.
void get_floats(const unsigned char* p, std::vector<float>* v) {
  for (std::size_t i = 0; i < v->size(); ++i) (*v)[i] = std::bit_cast<float>(u32(get_bytes(p + 4 * i, 4)));
}

// The order of the training positions in an epoch: a shuffle from the seed and the epoch
// (Fisher-Yates on mt19937_64's own output, the same on every standard library).
std::vector<u32> epoch_order(std::size_t n, u64 seed, int epoch) {
  std::vector<u32> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = u32(i);
  // The epoch goes into the seed, so the order of any epoch can be made without replaying those
  // before it. A resumed run depends on that.
  std::mt19937_64 random(seed * 0x9e3779b97f4a7c15ULL + u64(epoch) + 1);
  for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[std::size_t(random() % u64(i))]);
  return order;
}

// The mean squared error of the search score alone against the game result, over every step-th
// record. The blend weight lambda plays no part in it. A score of 100 with k = 200 predicts
// sigmoid(0.5), about 0.622, so against a result of 1 the error is -0.378. step must be at least
// 1, or the loop would not advance.
double k_loss(const std::vector<training_record_t>& records, std::size_t step, double k) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < records.size(); i += step, ++n) {
    const double e = sigmoid(records[i].score / k) - record_result(records[i]);
    sum += e * e;
  }
  return n > 0 ? sum / double(n) : 0;
}

}  // namespace

// Gives 0.5 at 0. For a very negative x the exponential overflows to infinity and the quotient is
// 0, not NaN.
double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

data_set_t split_holdout(std::vector<training_record_t> all, int holdout_every) {
  data_set_t d;
  d.train = std::move(all);
  // 0 or less holds nothing back.
  if (holdout_every <= 0) return d;
  // In place: tens of millions of records should not be held twice.
  const std::size_t every = std::size_t(holdout_every);
  // The next free place for a record that stays. It never passes i, so no record is overwritten
  // before it has been read.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < d.train.size(); ++i) {
    // With every = 50 the indices 49, 99, 149 and so on are held out; with 1 every record is, and
    // train then has nothing to do.
    if (i % every == every - 1)
      d.holdout.push_back(d.train[i]);
    else
      d.train[kept++] = d.train[i];
  }
  d.train.resize(kept);
  return d;
}

double fit_k(const std::vector<training_record_t>& records) {
  // Thins the data to about K_FIT_POSITIONS records. The division rounds down, so the sample may
  // be larger, up to nearly twice that, and a small data set is used whole.
  const std::size_t step = std::max<std::size_t>(1, records.size() / K_FIT_POSITIONS);
  return tune::minimise_scale(K_SEARCH, [&](double k) { return k_loss(records, step, k); });
}

double target_of(const training_record_t& r, double k, double lambda) {
  // With lambda 0.3, a result of 1 and a score of 0 the target is 0.3 * 1 + 0.7 * 0.5 = 0.65.
  return lambda * record_result(r) + (1 - lambda) * sigmoid(r.score / k);
}

train_state_t start_state(int hidden, double k, u64 seed, net_layout_t layout) {
  train_state_t s;
  s.net = make_float_net(hidden, seed, layout);
  s.adam_m.assign(s.net.params.size(), 0.0f);
  s.adam_v.assign(s.net.params.size(), 0.0f);
  s.k = k;
  return s;
}

double lr_at(const train_settings_t& s, double progress) {
  return s.lr * (s.lr_final + (1 - s.lr_final) * 0.5 * (1 + std::cos(std::numbers::pi * progress)));
}

double lambda_at(const train_settings_t& s, double progress) {
  if (s.lambda_end < 0) return s.lambda;
  return s.lambda + (s.lambda_end - s.lambda) * progress;
}

bool save_checkpoint(const std::string& path, const train_state_t& state) {
  const float_net_t& net = state.net;
  const bool layout = net.buckets != 1 || net.mirrored;
  const bool crelu = net.activation == nnue_activation::crelu && !layout;
  const char* magic = layout  ? CHECKPOINT_MAGIC_LAYOUT
                      : crelu ? CHECKPOINT_MAGIC
                              : CHECKPOINT_MAGIC_ACTIVATION;
  std::vector<unsigned char> out(magic, magic + 8);
  put_bytes(&out, u64(net.hidden), 4);
  if (!crelu) put_bytes(&out, u64(net.activation), 4);
  if (layout) {
    put_bytes(&out, u64(net.buckets), 4);
    put_bytes(&out, net.mirrored ? NNUE_FLAG_MIRRORED : 0, 4);
  }
  put_bytes(&out, std::bit_cast<u64>(state.k), 8);
  put_bytes(&out, u64(state.epoch), 4);
  put_bytes(&out, state.steps, 8);
  put_floats(&out, net.params);
  put_floats(&out, state.adam_m);
  put_floats(&out, state.adam_v);
  // Written beside and renamed, so that a run stopped while writing keeps the last one.
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !written) return false;
  return std::rename(part.c_str(), path.c_str()) == 0;
}

bool load_checkpoint(const std::string& path, train_state_t* state, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot read " + path;
    return false;
  }
  std::vector<unsigned char> bytes;
  unsigned char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(f);
  auto is = [&bytes](const char* magic) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), magic, 8) == 0;
  };
  const bool has_layout = is(CHECKPOINT_MAGIC_LAYOUT);
  const bool has_activation = has_layout || is(CHECKPOINT_MAGIC_ACTIVATION);
  // magic, hidden, [activation, [buckets, flags,]] k, epoch, steps
  const std::size_t head = 8 + 4 + (has_activation ? 4 : 0) + (has_layout ? 8 : 0) + 8 + 4 + 8;
  if (bytes.size() < head || (!has_activation && !is(CHECKPOINT_MAGIC))) {
    *error = path + " is not a checkpoint of orvane-train";
    return false;
  }
  const int hidden = int(get_bytes(&bytes[8], 4));
  const unsigned char* at = &bytes[12];
  u64 activation = u64(nnue_activation::crelu), buckets = 1, flags = 0;
  if (has_activation) {
    activation = get_bytes(at, 4);
    at += 4;
  }
  if (has_layout) {
    buckets = get_bytes(at, 4);
    flags = get_bytes(at + 4, 4);
    at += 8;
  }
  if (activation >= NNUE_ACTIVATION_COUNT) {
    *error = path + " has an unknown activation " + std::to_string(activation);
    return false;
  }
  if ((buckets != 1 && buckets != u64(NNUE_MAX_BUCKETS)) || (flags & ~u64(NNUE_KNOWN_FLAGS)) != 0) {
    *error = path + " has an unknown layout (" + std::to_string(buckets) + " buckets, flags " +
             std::to_string(flags) + ")";
    return false;
  }
  const std::size_t n = hidden > 0 ? param_count(hidden, int(buckets)) : 0;
  if (hidden <= 0 || hidden > NNUE_FORMAT_MAX_HIDDEN || bytes.size() != head + 3 * 4 * n) {
    *error = path + " is cut short or damaged";
    return false;
  }
  train_state_t s;
  s.net.hidden = hidden;
  s.net.activation = nnue_activation(activation);
  s.net.buckets = int(buckets);
  s.net.mirrored = (flags & NNUE_FLAG_MIRRORED) != 0;
  s.k = std::bit_cast<double>(get_bytes(at, 8));
  s.epoch = int(get_bytes(at + 8, 4));
  s.steps = get_bytes(at + 12, 8);
  s.net.params.resize(n);
  s.adam_m.resize(n);
  s.adam_v.resize(n);
  get_floats(&bytes[head], &s.net.params);
  get_floats(&bytes[head + 4 * n], &s.adam_m);
  get_floats(&bytes[head + 8 * n], &s.adam_v);
  *state = std::move(s);
  return true;
}

namespace {

double mean_loss_in(worker_pool* pool, const float_net_t& net,
                    const std::vector<training_record_t>& records, double k, double lambda) {
  if (records.empty()) return 0;
  const std::size_t chunks = (records.size() + LOSS_CHUNK - 1) / LOSS_CHUNK;
  std::vector<double> sums(chunks, 0.0);
  std::vector<scratch_t> scratch(std::size_t(pool->size()), scratch_t(net.hidden));
  pool->run(int(chunks), [&](int c, int thread) {
    scratch_t& s = scratch[std::size_t(thread)];
    features_t f;
    double sum = 0;
    const std::size_t end = std::min(records.size(), (std::size_t(c) + 1) * LOSS_CHUNK);
    for (std::size_t i = std::size_t(c) * LOSS_CHUNK; i < end; ++i) {
      record_features(records[i], &f, net.mirrored);
      const double e = sigmoid(net_output(net, f, &s)) - target_of(records[i], k, lambda);
      sum += e * e;
    }
    sums[std::size_t(c)] = sum;
  });
  double total = 0;
  for (double s : sums) total += s;
  return total / double(records.size());
}

// The gradient of one batch, records[index[0, count)], into the ranges' totals; returns
// the sum of the squared errors, slice by slice in order. Whoever completes a range's sum
// then calls step(range), when given, at once: the range's columns are its own, read by no
// other range, so it may change them while the others still sum theirs, and a batch waits
// for its threads twice, not three times.
double batch_gradient(worker_pool* pool, const float_net_t& net,
                      const std::vector<training_record_t>& records, const u32* index,
                      std::size_t count, double k, double lambda, std::vector<position_pass_t>* pass,
                      std::vector<scratch_t>* scratch, std::vector<unit_range_t>* ranges,
                      const std::function<void(unit_range_t&)>& step) {
  if (pass->size() < count) pass->resize(count);
  const float scale = float(1.0 / double(count));
  const int chunks = int((count + PASS_CHUNK - 1) / PASS_CHUNK);
  pool->run(chunks, [&](int c, int thread) {
    const std::size_t lo = std::size_t(c) * PASS_CHUNK, hi = std::min(count, lo + PASS_CHUNK);
    first_pass(net, records, index, lo, hi, k, lambda, scale, pass->data(),
               &(*scratch)[std::size_t(thread)]);
  });
  if (!ranges->empty() && (*ranges)[0].shared()) {
    // A range's slices are handed out one after another, so that the first ranges are
    // complete, added up and stepped while the last are still being summed. The last of a
    // range's slices to finish adds them all in their order: its counter's increments
    // order every other slice's writes before that.
    for (unit_range_t& range : *ranges) range.slices_done->store(0, std::memory_order_relaxed);
    pool->run(int(ranges->size()) * BATCH_SLICES, [&](int u, int) {
      const std::size_t r = std::size_t(u / BATCH_SLICES);
      const int sl = u % BATCH_SLICES;
      unit_range_t& range = (*ranges)[r];
      slice_gradient(net, pass->data(), count, range, sl, &range.slices[std::size_t(sl)]);
      if (range.slices_done->fetch_add(1, std::memory_order_acq_rel) + 1 < BATCH_SLICES) return;
      for (slice_sum_t& s : range.slices) add_slice(&range, &s);
      if (step) step(range);
    });
  } else {
    pool->run(int(ranges->size()), [&](int r, int) {
      unit_range_t& range = (*ranges)[std::size_t(r)];
      for (int sl = 0; sl < BATCH_SLICES; ++sl) {
        slice_gradient(net, pass->data(), count, range, sl, &range.slices[0]);
        add_slice(&range, &range.slices[0]);
      }
      if (step) step(range);
    });
  }
  double loss = 0;
  for (int sl = 0; sl < BATCH_SLICES; ++sl) {
    double slice_loss = 0;
    for (std::size_t i = count * std::size_t(sl) / BATCH_SLICES;
         i < count * std::size_t(sl + 1) / BATCH_SLICES; ++i)
      slice_loss += (*pass)[i].loss;
    loss += slice_loss;
  }
  return loss;
}

}  // namespace

// Starts a pool for this one call; train goes through mean_loss_in to use the pool it already has.
double mean_loss(const float_net_t& net, const std::vector<training_record_t>& records, double k,
                 double lambda, int threads) {
  worker_pool pool(threads);
  return mean_loss_in(&pool, net, records, k, lambda);
}

std::vector<epoch_report_t> train(train_state_t* state, const data_set_t& data,
                                  const train_settings_t& settings) {
  std::vector<epoch_report_t> reports;
  float_net_t& net = state->net;
  const std::size_t n = data.train.size();
  if (n == 0) return reports;
  const std::size_t batch = std::size_t(std::max(settings.batch, 1));
  const std::size_t batches = (n + batch - 1) / batch;
  const double total_steps = double(batches) * double(std::max(settings.epochs, 1));
  const double k = state->k;

  worker_pool pool(settings.threads);
  std::vector<scratch_t> scratch(std::size_t(pool.size()), scratch_t(net.hidden));
  std::vector<position_pass_t> pass(std::min(batch, n));
  std::vector<unit_range_t> ranges = make_ranges(net.hidden, net.buckets, pool.size());

  const int last = settings.stop_after > 0 ? std::min(settings.stop_after, settings.epochs)
                                           : settings.epochs;
  for (int epoch = state->epoch; epoch < last; ++epoch) {
    const std::vector<u32> order = epoch_order(n, settings.seed, epoch);
    const auto began = std::chrono::steady_clock::now();
    auto last_report = began;
    double epoch_loss = 0;
    for (std::size_t b = 0; b < batches; ++b) {
      const std::size_t first = b * batch, count = std::min(batch, n - first);
      // The step on each range's columns, by its owner: Adam and the clamp.
      const double progress = double(state->steps) / total_steps;
      const double lr = lr_at(settings, progress);
      const double t = double(state->steps + 1);
      const float step_size = float(lr * std::sqrt(1 - std::pow(ADAM_BETA2, t)) /
                                    (1 - std::pow(ADAM_BETA1, t)));
      const float eps = float(ADAM_EPSILON * std::sqrt(1 - std::pow(ADAM_BETA2, t)));
      const float b1 = float(ADAM_BETA1), b2 = float(ADAM_BETA2);
      float* params = net.params.data();
      float* m = state->adam_m.data();
      float* v = state->adam_v.data();
      const std::function<void(unit_range_t&)> step = [&](unit_range_t& range) {
        float* grad = range.total.data();
        for_range_params(net, range, [&](std::size_t from, std::size_t to, std::size_t len,
                                         float lo, float hi) {
          float* sum = grad + from;
          for (std::size_t j = 0; j < len; ++j) {
            const std::size_t i = to + j;
            m[i] = b1 * m[i] + (1 - b1) * sum[j];
            v[i] = b2 * v[i] + (1 - b2) * sum[j] * sum[j];
            params[i] = std::clamp(params[i] - step_size * m[i] / (std::sqrt(v[i]) + eps), lo, hi);
          }
          std::fill(sum, sum + len, 0.0f);
        });
        std::fill(range.in_batch.begin(), range.in_batch.end(), u8(0));
      };
      epoch_loss += batch_gradient(&pool, net, data.train, order.data() + first, count, k,
                                   lambda_at(settings, progress), &pass, &scratch, &ranges, step);
      ++state->steps;

      const auto now = std::chrono::steady_clock::now();
      if (settings.verbose &&
          std::chrono::duration<double>(now - last_report).count() >= PROGRESS_SECONDS) {
        last_report = now;
        const double seconds = std::chrono::duration<double>(now - began).count();
        const double done = double(first + count);
        std::printf("epoch %d: %zu/%zu batches, %.0f positions/s, loss %.6f\n", epoch + 1, b + 1,
                    batches, done / seconds, epoch_loss / done);
        std::fflush(stdout);
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    epoch_report_t report;
    report.epoch = epoch + 1;
    report.lambda = lambda_at(settings, double(state->steps) / total_steps);
    report.train_loss = epoch_loss / double(n);
    report.positions_per_second = double(n) / std::max(seconds, 1e-9);
    report.holdout_loss = mean_loss_in(&pool, net, data.holdout, k, report.lambda);
    state->epoch = epoch + 1;
    if (settings.verbose) {
      char lambda_text[32] = "";
      if (settings.lambda_end >= 0) std::snprintf(lambda_text, sizeof lambda_text, ", lambda %.3f", report.lambda);
      std::printf("epoch %d done: train loss %.6f, held-out loss %.6f%s, %.0f positions/s\n",
                  report.epoch, report.train_loss, report.holdout_loss, lambda_text,
                  report.positions_per_second);
      std::fflush(stdout);
    }
    if (!settings.checkpoint.empty() && !save_checkpoint(settings.checkpoint, *state))
      std::fprintf(stderr, "orvane-train: cannot write checkpoint %s\n", settings.checkpoint.c_str());
    reports.push_back(report);
  }
  return reports;
}

std::vector<float> loss_gradient(const float_net_t& net,
                                 const std::vector<training_record_t>& records, double k,
                                 double lambda, int threads) {
  std::vector<float> grad(net.params.size(), 0.0f);
  if (records.empty()) return grad;
  worker_pool pool(threads);
  std::vector<scratch_t> scratch(std::size_t(pool.size()), scratch_t(net.hidden));
  std::vector<position_pass_t> pass;
  std::vector<unit_range_t> ranges = make_ranges(net.hidden, net.buckets, pool.size());
  std::vector<u32> index(records.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = u32(i);
  batch_gradient(&pool, net, records, index.data(), index.size(), k, lambda, &pass, &scratch,
                 &ranges, nullptr);
  for (const unit_range_t& range : ranges)
    for_range_params(net, range, [&](std::size_t from, std::size_t to, std::size_t len, float, float) {
      std::copy(range.total.begin() + std::ptrdiff_t(from),
                range.total.begin() + std::ptrdiff_t(from + len), grad.begin() + std::ptrdiff_t(to));
    });
  return grad;
}

compare_report_t compare_nets(const float_net_t& net, const quantised_net_t& q,
                              const std::vector<training_record_t>& records) {
  compare_report_t c;
  features_t f;
  double sum = 0;
  for (const auto& r : records) {
    record_features(r, &f, net.mirrored);
    const double d = std::abs(float_cp(net, f, q.eval_scale) - quantised_cp(q, f));
    sum += d;
    c.max_abs = std::max(c.max_abs, d);
  }
  c.positions = records.size();
  c.mean_abs = records.empty() ? 0 : sum / double(records.size());
  return c;
}

std::vector<training_record_t> synthetic_records(std::size_t n, u64 seed) {
  std::mt19937_64 random(seed);
  std::vector<training_record_t> out(n);
  for (training_record_t& r : out) {
    u8 board[64];
    std::fill(std::begin(board), std::end(board), u8(EMPTY));
    auto place = [&](int code) {
      const bool pawn = type_of(code) == PAWN;
      for (;;) {
        const int sq = int(random() % 64);
        if (board[sq] != EMPTY || (pawn && (sq < 8 || sq >= 56))) continue;
        board[sq] = u8(code);
        return;
      }
    };
    place(piece_code(WHITE, KING));
    place(piece_code(BLACK, KING));
    const int others = 2 + int(random() % 29);
    for (int i = 0; i < others; ++i) place(piece_code(int(random() % 2), int(random() % 5)));
    set_record_board(&r, board);
    r.side = u8(random() % 2);
    r.score = i16(int(random() % 1201) - 600);
    r.result = u8(random() % 3);
  }
  return out;
}

}  // namespace orvane::nnue
