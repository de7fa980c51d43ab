/*
 * Fits the float network with Adam on the squared error between the sigmoid of its output and a
 * blend of game result and search score, and measures how far the quantised form strays from it. A
 * run goes from split_holdout through fit_k and start_state, or load_checkpoint, to train, which
 * changes the state in place. Each batch has two phases on one thread pool: a fixed number of
 * slices gather gradients, then tasks on disjoint parameters add these up in slice order and step.
 * Neither the slices nor the order of the float additions depends on the thread count, so the
 * result does not either.
 */
#include "tools/nnue/trainer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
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

// A constant, not a share per thread: how a floating-point sum is grouped affects its last bits,
// and the loss should not change with the thread count.
constexpr std::size_t LOSS_CHUNK = 4096;  // positions summed together by mean_loss
constexpr int ROWS_PER_TASK = 16;         // first-layer rows a thread updates at a time
// Rounded up, so the last task may have fewer rows: 100 rows would make 7 tasks, the last with 4.
constexpr int UPDATE_TASKS = (NNUE_INPUTS + ROWS_PER_TASK - 1) / ROWS_PER_TASK;
constexpr double PROGRESS_SECONDS = 10;

// 01: a CReLU net; 02 adds the activation after the hidden size. A CReLU net is written
// as 01, which older trainers read too.
constexpr char CHECKPOINT_MAGIC[8] = {'O', 'R', 'V', 'T', 'R', 'N', '0', '1'};
constexpr char CHECKPOINT_MAGIC_ACTIVATION[8] = {'O', 'R', 'V', 'T', 'R', 'N', '0', '2'};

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
      // A failed exchange reloads t, so both tests are repeated on the new value. The third unit
      // of generation 5 is taken at t = (5 << 32) + 2. As no ticket is taken at or beyond units,
      // the low half never carries into the generation.
      do {
        if ((t >> 32) != generation || int(t & 0xffffffffu) >= units) return;
      } while (!ticket_.compare_exchange_weak(t, t + 1));
      job(int(t & 0xffffffffu), thread);
      // fetch_add returns the count before it, so exactly one thread sees the last unit finish. It
      // notifies under the mutex, or the signal could fall between the caller's test of done_ and
      // its sleep and be lost.
      if (done_.fetch_add(1) + 1 == units) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.notify_all();
      }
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

// What one slice of a batch adds up.
struct slice_sums_t {
  // Has to be all zero when a batch starts, since slice_gradient adds to it; the update in train
  // clears each range as it uses it.
  std::vector<float> grad;         // one per parameter
  // Set for each row that may hold a nonzero gradient, so that the update can skip the rest
  // without reading it.
  std::vector<u8> touched;         // one per first-layer row
  // Overwritten by each slice, while grad is added to.
  double loss = 0;                 // sum of squared errors
};

// Per thread: the two accumulators and their gradients.
struct scratch_t {
  // us and them are the sums before the activation. forward leaves them here for the backward
  // pass, which needs them for the activations and the slopes.
  std::vector<float> us, them, d_us, d_them;
  std::vector<float> sum;  // the step's gradient of up to 2H parameters
  explicit scratch_t(int h)
      : us(std::size_t(h)), them(std::size_t(h)), d_us(std::size_t(h)), d_them(std::size_t(h)),
        sum(2 * std::size_t(h)) {}
};

inline float clip(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// The activation and its slope, without branches so that the loops vectorise: CReLU passes
// the gradient 1 inside (0, 1), SCReLU 2x there; both pass none outside.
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

// Forward pass into the scratch accumulators; returns y.
template <nnue_activation A>
inline double forward(const float* w, int h, std::size_t bias_at, std::size_t out_at,
                      const features_t& f, scratch_t* s) {
  float* us = s->us.data();
  float* them = s->them.data();
  // Both sides start from the same bias and add rows of the same matrix; they differ only in the
  // feature numbers they look up. s must have been made for this h.
  std::memcpy(us, w + bias_at, sizeof(float) * std::size_t(h));
  std::memcpy(them, w + bias_at, sizeof(float) * std::size_t(h));
  for (int k = 0; k < f.count; ++k) {
    // The first layer is stored row after row, h weights to a feature: with h = 128, feature 3
    // starts at 384.
    const float* a = w + std::size_t(f.us[k]) * std::size_t(h);
    const float* b = w + std::size_t(f.them[k]) * std::size_t(h);
    for (int j = 0; j < h; ++j) us[j] += a[j];
    for (int j = 0; j < h; ++j) them[j] += b[j];
  }
  // Partial sums in lanes, so that the compiler may keep them in one vector register
  // (it does not reorder a single float sum); added up in a fixed order.
  constexpr int LANES = 16;
  const float* out = w + out_at;
  float lane[LANES] = {};
  int j = 0;
  for (; j + LANES <= h; j += LANES)
    for (int l = 0; l < LANES; ++l)
      lane[l] += act<A>(us[j + l]) * out[j + l] + act<A>(them[j + l]) * out[h + j + l];
  float y = 0;
  // What is left when h is no multiple of 16: with h = 40 the lanes cover units 0 to 31 and this
  // loop the last 8. Output weights 0 to h - 1 belong to us, h to 2h - 1 to them.
  for (; j < h; ++j) y += act<A>(us[j]) * out[j] + act<A>(them[j]) * out[h + j];
  for (int l = 0; l < LANES; ++l) y += lane[l];
  // The output bias follows the 2h output weights. slice_gradient_for addresses it as n_params -
  // 1, so it has to stay the last parameter.
  return double(y) + double(w[out_at + 2 * std::size_t(h)]);
}

// Adds the gradient of scale * the sum of the squared errors of the positions
// records[index[0 .. count)] to out, in that order, and marks the rows it touched.
template <nnue_activation A>
void slice_gradient_for(const float_net_t& net, const std::vector<training_record_t>& records,
                    const u32* index, std::size_t count, double k, double lambda, float scale,
                    slice_sums_t* out, scratch_t* s) {
  const int h = net.hidden;
  const std::size_t n_params = net.params.size();
  const std::size_t bias_at = net.ft_bias_at(), out_at = net.out_weight_at();
  const float* w = net.params.data();
  float* g = out->grad.data();
  const float* ow = w + out_at;
  float* g_ow = g + out_at;
  float* g_fb = g + bias_at;
  features_t f;
  double loss = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const training_record_t& r = records[index[i]];
    record_features(r, &f);
    const double y = forward<A>(w, h, bias_at, out_at, f, s);
    const double p = sigmoid(y);
    const double e = p - target_of(r, k, lambda);
    // Kept without scale: callers add up the losses of slices and divide by the number of
    // positions themselves.
    loss += e * e;
    // The derivative of the squared error by y, through the sigmoid's slope p(1 - p). For p = 0.6
    // and a target of 0.5, e is 0.1 and the derivative 2 * 0.1 * 0.6 * 0.4 = 0.048; scale, one
    // over the batch size, turns the sum into a mean. The output bias enters y with factor 1, so d
    // is its gradient as it stands.
    const float d = float(2 * e * p * (1 - p)) * scale;
    g[n_params - 1] += d;
    float* us = s->us.data();
    float* them = s->them.data();
    float* d_us = s->d_us.data();
    float* d_them = s->d_them.data();
    for (int j = 0; j < h; ++j) {
      g_ow[j] += d * act<A>(us[j]);
      g_ow[h + j] += d * act<A>(them[j]);
    }
    for (int j = 0; j < h; ++j) {
      // The gradient by each accumulator entry: d carried back through the output weight and the
      // activation's slope. A unit outside (0, 1) gets 0 and passes nothing to the first layer.
      d_us[j] = act_slope<A>(us[j]) * d * ow[j];
      d_them[j] = act_slope<A>(them[j]) * d * ow[h + j];
      // The one bias vector was added to both accumulators, so it collects the gradients of both.
      g_fb[j] += d_us[j] + d_them[j];
    }
    // A present feature adds its row unchanged to the accumulator, so the row's gradient is the
    // accumulator's. Only rows of present features are visited, which keeps the cost far below
    // that of the full matrix.
    for (int q = 0; q < f.count; ++q) {
      float* ra = g + std::size_t(f.us[q]) * std::size_t(h);
      for (int j = 0; j < h; ++j) ra[j] += d_us[j];
      float* rb = g + std::size_t(f.them[q]) * std::size_t(h);
      for (int j = 0; j < h; ++j) rb[j] += d_them[j];
      // An unmarked row would be passed over by the update, and its gradient would stay in grad
      // and leak into a later batch.
      out->touched[f.us[q]] = 1;
      out->touched[f.them[q]] = 1;
    }
  }
  out->loss = loss;
}

// Picks the activation once for a whole slice, so that the loops over positions and units are
// compiled for one activation and do not test it.
void slice_gradient(const float_net_t& net, const std::vector<training_record_t>& records,
                    const u32* index, std::size_t count, double k, double lambda, float scale,
                    slice_sums_t* out, scratch_t* s) {
  if (net.activation == nnue_activation::screlu)
    slice_gradient_for<nnue_activation::screlu>(net, records, index, count, k, lambda, scale, out, s);
  else
    slice_gradient_for<nnue_activation::crelu>(net, records, index, count, k, lambda, scale, out, s);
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

train_state_t start_state(int hidden, double k, u64 seed, nnue_activation activation) {
  train_state_t s;
  s.net = make_float_net(hidden, seed, activation);
  // Adam's moments, one of each per parameter. They have to begin at zero, since the correction
  // for early steps in train is derived from that.
  s.adam_m.assign(s.net.params.size(), 0.0f);
  s.adam_v.assign(s.net.params.size(), 0.0f);
  s.k = k;
  return s;
}

// Lays the whole file out in memory, then writes it. load_checkpoint reads the fields by fixed
// offsets, so their order and widths must change in both together.
bool save_checkpoint(const std::string& path, const train_state_t& state) {
  const bool crelu = state.net.activation == nnue_activation::crelu;
  const char* magic = crelu ? CHECKPOINT_MAGIC : CHECKPOINT_MAGIC_ACTIVATION;
  std::vector<unsigned char> out(magic, magic + 8);
  put_bytes(&out, u64(state.net.hidden), 4);
  if (!crelu) put_bytes(&out, u64(state.net.activation), 4);
  put_bytes(&out, std::bit_cast<u64>(state.k), 8);
  put_bytes(&out, u64(state.epoch), 4);
  put_bytes(&out, state.steps, 8);
  put_floats(&out, state.net.params);
  put_floats(&out, state.adam_m);
  put_floats(&out, state.adam_v);
  // Written beside and renamed, so that a run stopped while writing keeps the last one.
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose is called first, so the file is closed even after a short write, and its own result
  // counts because buffered bytes may fail only then. The old checkpoint is untouched up to this
  // point.
  if (std::fclose(f) != 0 || !written) return false;
  return std::rename(part.c_str(), path.c_str()) == 0;
}

// Builds the state in a local and moves it out at the very end, so on failure *state is as it was
// and *error says why.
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
  const bool has_activation =
      bytes.size() >= 8 && std::memcmp(bytes.data(), CHECKPOINT_MAGIC_ACTIVATION, 8) == 0;
  // magic, hidden, [activation,] k, epoch, steps
  const std::size_t head = 8 + 4 + (has_activation ? 4 : 0) + 8 + 4 + 8;
  // head is 32 bytes without the activation and 36 with it. The size is tested first, so that
  // memcmp and the field reads below do not run past the end of a short file.
  if (bytes.size() < head ||
      (!has_activation && std::memcmp(bytes.data(), CHECKPOINT_MAGIC, 8) != 0)) {
    *error = path + " is not a checkpoint of orvane-train";
    return false;
  }
  const int hidden = int(get_bytes(&bytes[8], 4));
  const std::size_t n = param_count(hidden);
  // The length must match exactly: after the head come the parameters and the two moments, n
  // floats of 4 bytes each. A file with bytes to spare is refused as well as a short one. The
  // limit of 4096 is the one -hidden has.
  if (hidden <= 0 || hidden > 4096 || bytes.size() != head + 3 * 4 * n) {
    *error = path + " is cut short or damaged";
    return false;
  }
  // From here the fields are found relative to at, because the optional activation shifts all that
  // follow by 4 bytes.
  const unsigned char* at = &bytes[12];
  u64 activation = u64(nnue_activation::crelu);
  if (has_activation) {
    activation = get_bytes(at, 4);
    at += 4;
  }
  // Tested as a plain number, before the cast below makes an enumerator of it.
  if (activation >= NNUE_ACTIVATION_COUNT) {
    *error = path + " has an unknown activation " + std::to_string(activation);
    return false;
  }
  train_state_t s;
  s.net.hidden = hidden;
  s.net.activation = nnue_activation(activation);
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

// Splits the records into chunks, sums each on whichever thread takes it, and adds the sums up in
// chunk order. 10000 records make three chunks of 4096, 4096 and 1808. No records give 0, which is
// what train reports when nothing is held out.
double mean_loss_in(worker_pool* pool, const float_net_t& net,
                    const std::vector<training_record_t>& records, double k, double lambda) {
  if (records.empty()) return 0;
  const std::size_t chunks = (records.size() + LOSS_CHUNK - 1) / LOSS_CHUNK;
  std::vector<double> sums(chunks, 0.0);
  const int h = net.hidden;
  std::vector<scratch_t> scratch(std::size_t(pool->size()), scratch_t(h));
  pool->run(int(chunks), [&](int c, int thread) {
    scratch_t& s = scratch[std::size_t(thread)];
    features_t f;
    double sum = 0;
    const std::size_t end = std::min(records.size(), (std::size_t(c) + 1) * LOSS_CHUNK);
    for (std::size_t i = std::size_t(c) * LOSS_CHUNK; i < end; ++i) {
      record_features(records[i], &f);
      const double y =
          net.activation == nnue_activation::screlu
              ? forward<nnue_activation::screlu>(net.params.data(), h, net.ft_bias_at(),
                                                 net.out_weight_at(), f, &s)
              : forward<nnue_activation::crelu>(net.params.data(), h, net.ft_bias_at(),
                                                net.out_weight_at(), f, &s);
      const double e = sigmoid(y) - target_of(records[i], k, lambda);
      sum += e * e;
    }
    // Each chunk writes its own entry, so no lock is needed.
    sums[std::size_t(c)] = sum;
  });
  double total = 0;
  for (double s : sums) total += s;
  return total / double(records.size());
}

}  // namespace

// Starts a pool for this one call; train goes through mean_loss_in to use the pool it already has.
double mean_loss(const float_net_t& net, const std::vector<training_record_t>& records, double k,
                 double lambda, int threads) {
  worker_pool pool(threads);
  return mean_loss_in(&pool, net, records, k, lambda);
}

// Runs the epochs from state->epoch on and returns a report for each one it ran. The network, both
// moments, the step count and the epoch in state change as it goes, so the same state can be
// passed again to continue. Without training records it returns at once.
std::vector<epoch_report_t> train(train_state_t* state, const data_set_t& data,
                                  const train_settings_t& settings) {
  std::vector<epoch_report_t> reports;
  float_net_t& net = state->net;
  const int h = net.hidden;
  const std::size_t n_params = net.params.size();
  const std::size_t bias_at = net.ft_bias_at(), out_at = net.out_weight_at();
  const std::size_t n = data.train.size();
  if (n == 0) return reports;
  const std::size_t batch = std::size_t(std::max(settings.batch, 1));
  // Rounded up, so that the rest gets a batch of its own: 100000 positions at 16384 make 7
  // batches, the last of 1696.
  const std::size_t batches = (n + batch - 1) / batch;
  const double total_steps = double(batches) * double(std::max(settings.epochs, 1));
  const double k = state->k, lambda = settings.lambda;

  worker_pool pool(settings.threads);
  std::vector<scratch_t> scratch(std::size_t(pool.size()), scratch_t(h));
  // One gradient array per slice and not per thread: which positions are added up together must
  // not depend on the thread count. It costs BATCH_SLICES times the size of the network in memory.
  std::vector<slice_sums_t> slices(BATCH_SLICES);
  for (auto& s : slices) {
    s.grad.assign(n_params, 0.0f);
    s.touched.assign(NNUE_INPUTS, 0);
  }

  // stop_after ends the run early, but total_steps above still counts all of settings.epochs. A
  // run stopped and resumed therefore follows the same learning-rate curve as one that went
  // through.
  const int last = settings.stop_after > 0 ? std::min(settings.stop_after, settings.epochs)
                                           : settings.epochs;
  for (int epoch = state->epoch; epoch < last; ++epoch) {
    const std::vector<u32> order = epoch_order(n, settings.seed, epoch);
    const auto began = std::chrono::steady_clock::now();
    auto last_report = began;
    double epoch_loss = 0;
    for (std::size_t b = 0; b < batches; ++b) {
      const std::size_t first = b * batch, count = std::min(batch, n - first);
      // The batch's own count, so the short last batch also steps along a mean and not a smaller
      // sum.
      const float inv_count = float(1.0 / double(count));

      // Gradients of the slices.
      pool.run(BATCH_SLICES, [&](int sl, int thread) {
        // Neighbouring slices share a bound, so each position falls into exactly one. With 10
        // positions and 4 slices the bounds would be 0, 2, 5, 7, 10. A batch smaller than the
        // number of slices leaves some of them empty.
        const std::size_t lo = first + count * std::size_t(sl) / BATCH_SLICES;
        const std::size_t hi = first + count * std::size_t(sl + 1) / BATCH_SLICES;
        slice_gradient(net, data.train, order.data() + lo, hi - lo, k, lambda, inv_count,
                       &slices[std::size_t(sl)], &scratch[std::size_t(thread)]);
      });
      for (const auto& s : slices) epoch_loss += s.loss;

      // The step: the slices' sums in slice order, row by row, then Adam and the clamp.
      ++state->steps;
      // steps has just been raised, hence the - 1: the first step has progress 0 and the full
      // rate, the last stays just short of 1. Halfway the cosine is 0, and with a final fraction
      // of 1/100 the rate is 0.505 of settings.lr.
      const double progress = double(state->steps - 1) / total_steps;
      const double lr = settings.lr * (LR_FINAL_FRACTION + (1 - LR_FINAL_FRACTION) * 0.5 *
                                                               (1 + std::cos(std::numbers::pi * progress)));
      const double t = double(state->steps);
      // Adam's correction for moments that start at zero, moved out of the loop: instead of
      // dividing m and v for each parameter, the step and epsilon are scaled once, which gives the
      // same quotient. At t = 1 a parameter moves by about lr, whatever the size of its gradient,
      // unless that is tiny.
      const float step_size = float(lr * std::sqrt(1 - std::pow(ADAM_BETA2, t)) /
                                    (1 - std::pow(ADAM_BETA1, t)));
      const float eps = float(ADAM_EPSILON * std::sqrt(1 - std::pow(ADAM_BETA2, t)));
      const float b1 = float(ADAM_BETA1), b2 = float(ADAM_BETA2);
      float* params = net.params.data();
      float* m = state->adam_m.data();
      float* v = state->adam_v.data();
      // Adds the slices' gradients of params[at, at + len) into sum (clearing them), then
      // steps and clamps those parameters.
      auto update = [&](std::size_t at, std::size_t len, int row, float* sum, float lo, float hi) {
        std::fill(sum, sum + len, 0.0f);
        for (auto& sl : slices) {
          // row is -1 for the biases and output weights, which every position affects, so no slice
          // is skipped for them.
          if (row >= 0 && !sl.touched[std::size_t(row)]) continue;
          float* g = sl.grad.data() + at;
          for (std::size_t j = 0; j < len; ++j) sum[j] += g[j];
          // Back to zero for the next batch, as slice_gradient only adds.
          std::fill(g, g + len, 0.0f);
        }
        for (std::size_t j = 0; j < len; ++j) {
          const std::size_t i = at + j;
          m[i] = b1 * m[i] + (1 - b1) * sum[j];
          v[i] = b2 * v[i] + (1 - b2) * sum[j] * sum[j];
          // Clamped after every step, not once at the end, so that the training itself works with
          // weights inside the limits and the other weights can adapt to them.
          params[i] = std::clamp(params[i] - step_size * m[i] / (std::sqrt(v[i]) + eps), lo, hi);
        }
      };
      // Each task owns a separate range of parameters, moments and slice gradients, so the tasks
      // need no locks. The first layer goes in blocks of rows, and one further task takes
      // everything else.
      pool.run(UPDATE_TASKS + 1, [&](int task, int thread) {
        const float ft = float(NNUE_FT_LIMIT), out = float(NNUE_OUT_LIMIT);
        // The gradient phase is over, so the threads' scratch is free. sum has room for 2h floats,
        // the longest range passed to update.
        float* sum = scratch[std::size_t(thread)].sum.data();
        if (task == UPDATE_TASKS) {
          update(bias_at, std::size_t(h), -1, sum, -ft, ft);
          update(out_at, 2 * std::size_t(h), -1, sum, -out, out);
          // The output bias is left unclamped: the file keeps it in 32 bits.
          update(n_params - 1, 1, -1, sum, -1e30f, 1e30f);
          return;
        }
        const int lo = task * ROWS_PER_TASK, hi = std::min(NNUE_INPUTS, lo + ROWS_PER_TASK);
        for (int r = lo; r < hi; ++r) {
          bool any = false;
          for (const auto& sl : slices) any = any || sl.touched[std::size_t(r)];
          // A row no position used is left out altogether: its moments do not decay and its
          // weights do not drift on old momentum, which they would if the step ran with a zero
          // gradient. This also saves most of the work when few features occur.
          if (!any) continue;
          update(std::size_t(r) * std::size_t(h), std::size_t(h), r, sum, -ft, ft);
          // Cleared only after update, which reads the flags to choose its slices.
          for (auto& sl : slices) sl.touched[std::size_t(r)] = 0;
        }
      });

      const auto now = std::chrono::steady_clock::now();
      if (settings.verbose &&
          std::chrono::duration<double>(now - last_report).count() >= PROGRESS_SECONDS) {
        last_report = now;
        const double seconds = std::chrono::duration<double>(now - began).count();
        // Positions of this epoch so far, which turns the summed loss into a running mean.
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
    // Each batch was scored before its own step, so this is an average over weights that kept
    // changing. The held-out loss below is taken with the weights at the end of the epoch, and the
    // two are not measured alike.
    report.train_loss = epoch_loss / double(n);
    report.positions_per_second = double(n) / std::max(seconds, 1e-9);
    report.holdout_loss = mean_loss_in(&pool, net, data.holdout, k, lambda);
    // Set before the checkpoint is written, so that a resumed run starts with the next epoch and
    // does not repeat this one.
    state->epoch = epoch + 1;
    if (settings.verbose) {
      std::printf("epoch %d done: train loss %.6f, held-out loss %.6f, %.0f positions/s\n",
                  report.epoch, report.train_loss, report.holdout_loss,
                  report.positions_per_second);
      std::fflush(stdout);
    }
    // A failed write is reported and the training goes on, so a full disk does not throw away the
    // work done so far.
    if (!settings.checkpoint.empty() && !save_checkpoint(settings.checkpoint, *state))
      std::fprintf(stderr, "orvane-train: cannot write checkpoint %s\n", settings.checkpoint.c_str());
    reports.push_back(report);
  }
  return reports;
}

// The gradient of the mean loss over all the records, as one slice on the calling thread, by the
// same code that train uses and without taking a step. For no records the divisor is held at 1 and
// the result is all zeros.
std::vector<float> loss_gradient(const float_net_t& net,
                                 const std::vector<training_record_t>& records, double k,
                                 double lambda) {
  slice_sums_t sums;
  sums.grad.assign(net.params.size(), 0.0f);
  sums.touched.assign(NNUE_INPUTS, 0);
  scratch_t s(net.hidden);
  std::vector<u32> index(records.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = u32(i);
  slice_gradient(net, records, index.data(), index.size(), k, lambda,
                 float(1.0 / double(std::max<std::size_t>(records.size(), 1))), &sums, &s);
  return sums.grad;
}

compare_report_t compare_nets(const float_net_t& net, const quantised_net_t& q,
                              const std::vector<training_record_t>& records) {
  compare_report_t c;
  features_t f;
  double sum = 0;
  for (const auto& r : records) {
    record_features(r, &f);
    // Both sides are scaled by q.eval_scale, so the difference is that of the networks and not of
    // K against its rounded value.
    const double d = std::abs(float_cp(net, f, q.eval_scale) - quantised_cp(q, f));
    sum += d;
    c.max_abs = std::max(c.max_abs, d);
  }
  c.positions = records.size();
  // For no records both the division and its NaN are avoided, and the mean is 0.
  c.mean_abs = records.empty() ? 0 : sum / double(records.size());
  return c;
}

}  // namespace orvane::nnue
