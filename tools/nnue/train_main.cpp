// orvane-train: fits the network to training records and writes the quantised file.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/nnue/network.h"
#include "tools/nnue/record.h"
#include "tools/nnue/trainer.h"

namespace {

using namespace orvane;
using namespace orvane::nnue;

// Parses the command line into one of several runs and carries it out, leaving the arithmetic to
// the trainer and network code. The arguments are read in full first; then -bench is served ahead
// of -quantise and -compare, and training is what remains. A training run loads the records,
// splits off the held-out ones, starts or resumes a train_state_t, lets train change it in place,
// and only then quantises, writes and compares it. A -fixture run adds write_fixture after that,
// which works from the network file on disk. Bad arguments and unreadable input end with exit code
// 2, a failed write with 1.
constexpr const char* usage_text = R"(usage:
  orvane-train [options] DATA...              train on record files (orvane-extract -format bin)
  orvane-train -quantise CKPT -out FILE [-name NAME]
  orvane-train -compare CKPT [-net FILE] DATA...
  orvane-train -fixture DIR [options] DATA...
  orvane-train -bench [-hidden H,...] [-threads T,...] [-positions N] [options]

Training options:
  -hidden H         hidden units per side (default 128)
  -activation A     crelu, clamp(x, 0, 1), or screlu, its square (default crelu); a
                    resumed run keeps its checkpoint's, as it keeps the next two
  -buckets B        output buckets: 1, or 8 by the number of pieces, (pieces - 2) / 4
                    (default 1)
  -mirror           a side whose king is on files e to h sees the board turned left to
                    right, so that its king is always on files a to d
  -epochs E         passes over the training records (default 10)
  -batch B          positions per step (default 16384)
  -lr X             Adam's step at the start; a cosine takes it to -lr-final times that
                    at the end of the last epoch (default 0.001)
  -lr-final F       the cosine's end as a fraction of -lr (default 0.01; 1: constant)
  -lambda X         weight of the game result in the target, the rest on the search
                    score (default 0.3)
  -lambda-end X     the weight at the end of the last epoch, reached in a straight line
                    from -lambda batch by batch (default: -lambda throughout)
  -k X              centipawns per unit of the output (default: fitted to the data)
  -threads T        (default 1); the result does not depend on it
  -holdout N        every N-th record is held out and scored each epoch (default 50, 0: none)
  -seed S           initial weights and the order of the positions (default 1)
  -checkpoint FILE  float weights and optimiser state, written after every epoch
  -resume FILE      go on from a checkpoint (its hidden size and K)
  -out FILE         write the quantised network at the end; -name NAME in its header
                    (default orvane-net)

-quantise writes the quantised network of a checkpoint. -compare prints the mean and the
largest difference between the checkpoint's float centipawns and the quantised ones (the
checkpoint quantised, or the file -net names) over the records. -fixture trains, writes
DIR/tiny.nnue (named orvane-tiny) and DIR/tiny_expected.txt, the engine test's positions as
"FEN;float_cp;int_cp" lines; with -activation screlu DIR/tiny_screlu.nnue and
DIR/tiny_screlu_expected.txt (named orvane-tiny-screlu).

A network of more than one bucket or mirrored is written as a version 3 file; otherwise
as version 1 (CReLU) or 2 (SCReLU), as before.

-bench measures the training rate: one epoch on -positions synthetic positions (default
262144) at each width of -hidden and each thread count of -threads (comma-separated lists,
default 128,256,384,512 and 1,2,4,8,12), with the other training options, and prints
positions per second. No data is read.
)";

// Accepts text only if the whole of it is a decimal number within [low, high]; "12x" and "" are
// refused, and *v is then left as it was. A number too large for long long needs no check of
// errno: strtoll returns the largest or smallest long long, which the range test refuses as long
// as the bounds lie inside those limits.
bool parse_long(const char* text, long long low, long long high, long long* v) {
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || n < low || n > high) return false;
  *v = n;
  return true;
}

// The same contract as parse_long for a real number. The range test is written as a negated
// "inside" so that NaN, for which every comparison is false, is refused too; "x < low || x > high"
// would let it through.
bool parse_double(const char* text, double low, double high, double* v) {
  char* end = nullptr;
  const double x = std::strtod(text, &end);
  if (*text == '\0' || *end != '\0' || !(x >= low && x <= high)) return false;
  *v = x;
  return true;
}

// Stops at the first file that cannot be read and reports it. With no paths at all the loop does
// nothing and the check for an empty result gives the error, so callers need not test for missing
// DATA arguments themselves.
bool load_data(const std::vector<std::string>& paths, std::vector<training_record_t>* out) {
  for (const std::string& path : paths) {
    std::string error;
    if (!read_records(path, out, &error)) {
      std::fprintf(stderr, "orvane-train: %s\n", error.c_str());
      return false;
    }
  }
  if (out->empty()) {
    std::fprintf(stderr, "orvane-train: no records in the data\n");
    return false;
  }
  return true;
}

void print_compare(const char* what, const compare_report_t& c) {
  std::printf("%s: %zu positions, |float cp - int cp| mean %.3f, max %.3f\n", what, c.positions,
              c.mean_abs, c.max_abs);
}

// Positions beyond the data for the engine's fixture: the start, both sides to move, bare
// kings, lopsided material, pawns about to promote, every piece type on edge squares.
const char* const fixture_fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "8/8/4k3/8/8/4K3/8/8 w - - 0 60",
    "8/8/4k3/8/8/4K3/8/8 b - - 0 60",
    "6k1/8/8/8/8/8/8/QQQQK3 w - - 0 50",
    "qqqqk3/8/8/8/8/8/8/6K1 b - - 0 50",
    "8/PPPPPPPP/8/2k5/8/2K5/pppppppp/8 w - - 0 40",
    "r6r/1b2k1bq/8/8/7B/8/8/R3K2R b KQ - 3 30",
    "n1n1k1n1/8/8/8/8/8/8/1N1NKN1N w - - 0 30",
    "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 20",
    "2kr3r/ppp2ppp/2n5/3q4/3P4/2P2N2/P4PPP/R2Q1RK1 b - - 5 15",
};
// The most positions taken from the data. They follow the 12 fixed ones above, so an expected file
// has at most 52 lines.
constexpr std::size_t FIXTURE_FROM_DATA = 40;

// The fixture's files are DIR/STEM.nnue and DIR/STEM_expected.txt.
std::string fixture_stem(nnue_activation a) {
  return a == nnue_activation::crelu ? "tiny" : std::string("tiny_") + nnue_activation_name(a);
}

// Writes the expected values for a network file that must already be in dir: the quantised side is
// read back from disk, so the integers listed are those of the stored file and not of a copy in
// memory. The float side comes from net, whose activation also picks the file names.
bool write_fixture(const std::string& dir, const float_net_t& net, const data_set_t& data) {
  const std::string stem = dir + "/" + fixture_stem(net.activation);
  const std::string net_path = stem + ".nnue";
  quantised_net_t q;
  std::string error;
  if (!read_nnue(net_path, &q, &error)) {
    std::fprintf(stderr, "orvane-train: %s\n", error.c_str());
    return false;
  }
  // The fixed positions must go in first and in order, because the output loop uses the index into
  // positions as the index into fixture_fens.
  std::vector<training_record_t> positions;
  for (const char* fen : fixture_fens) {
    training_record_t r;
    if (!record_from_fen(fen, &r)) return false;
    positions.push_back(r);
  }
  const std::vector<training_record_t>& pool = data.holdout.empty() ? data.train : data.holdout;
  // Spreads the picks over the whole pool. 1000 records give a step of 25 and 40 picks; fewer than
  // 80 give a step of 1. The division rounds down, so the loop needs its own limit: 100 records
  // give a step of 2, which would pick 50 without it.
  const std::size_t step = std::max<std::size_t>(1, pool.size() / FIXTURE_FROM_DATA);
  for (std::size_t i = 0; i < pool.size() && positions.size() < std::size(fixture_fens) + FIXTURE_FROM_DATA;
       i += step)
    positions.push_back(pool[i]);

  const std::string path = stem + "_expected.txt";
  std::ofstream out(path, std::ios::trunc);
  features_t f;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    record_features(positions[i], &f, net.mirrored);
    // A fixed position keeps its FEN text exactly as listed above; one from the data has only its
    // record, so its FEN is built from that.
    const std::string fen = i < std::size(fixture_fens) ? fixture_fens[i] : record_fen(positions[i]);
    char tail[64];
    // The float figure takes its scale from the file as read, not from the K the network was
    // trained with.
    std::snprintf(tail, sizeof tail, ";%.3f;%d", float_cp(net, f, q.eval_scale), quantised_cp(q, f));
    out << fen << tail << '\n';
  }
  // Flushed before the test so that an error in the last buffered lines is seen. A file that could
  // not be opened shows up here as well, since the stream has stayed in its failed state.
  out.flush();
  if (!out) {
    std::fprintf(stderr, "orvane-train: cannot write %s\n", path.c_str());
    return false;
  }
  print_compare("fixture positions", compare_nets(net, q, positions));
  std::printf("wrote %s and %s\n", net_path.c_str(), path.c_str());
  return true;
}

// A comma-separated list of whole numbers within [low, high].
bool parse_list(const std::string& text, long long low, long long high, std::vector<int>* out) {
  std::size_t at = 0;
  // The bound is inclusive so that an empty last item is still looked at: in "128," the second
  // round starts at 4, the size of the text, and parse_long refuses the empty string. "128,256"
  // gives [0, 3) and [4, 7), then at becomes 8 and the loop ends.
  while (at <= text.size()) {
    // With no comma left, find returns npos, the largest size_t, and min turns it into the end of
    // the text.
    const std::size_t end = std::min(text.find(',', at), text.size());
    long long v = 0;
    if (!parse_long(text.substr(at, end - at).c_str(), low, high, &v)) return false;
    out->push_back(int(v));
    at = end + 1;
  }
  return !out->empty();
}

// Trains once for each pair of width and thread count and prints two tables. The lists arrive as
// text and are checked here, so a bad one is reported before any training starts.
int run_bench(const train_settings_t& base, const std::string& widths_text,
              const std::string& threads_text, std::size_t positions) {
  std::vector<int> widths, threads;
  if (!parse_list(widths_text, 1, NNUE_FORMAT_MAX_HIDDEN, &widths) ||
      !parse_list(threads_text, 1, 1024, &threads)) {
    std::fprintf(stderr, "orvane-train: -bench takes lists such as -hidden 128,256 -threads 1,4\n");
    return 2;
  }
  data_set_t data;
  // The seed is fixed, so runs with the same number of positions measure the same records.
  data.train = synthetic_records(positions, 1);
  std::printf("%zu synthetic positions, batch %d, %s%s%s; one epoch at each width and thread count\n",
              positions, base.batch, nnue_activation_name(base.layout.activation),
              base.layout.buckets > 1 ? ", 8 buckets" : "", base.layout.mirrored ? ", mirrored" : "");
  // Beside the rate, the positions per second of processor time over all threads: where
  // it holds as threads are added, the work shares out without waste, and only the cores
  // the machine can spare limit the rate (on a busy machine the rate alone says little).
  std::vector<std::vector<double>> rate(widths.size()), per_cpu(widths.size());
  for (std::size_t w = 0; w < widths.size(); ++w) {
    for (int t : threads) {
      train_settings_t s = base;
      s.hidden = widths[w];
      s.threads = t;
      s.epochs = 1;
      s.verbose = false;
      // Each pair needs a fresh state. train goes on from state->epoch and leaves it at 1, so with
      // epochs at 1 a reused state would train nothing and return no report. K is a constant here,
      // which spares the search of fit_k.
      train_state_t state = start_state(s.hidden, 140, s.seed, s.layout);
      // std::clock counts the processor time of the whole process, so time spent by all the
      // threads adds up. It covers the whole call, including the shuffle and the setting up of
      // threads and buffers, which the rate in train's report leaves out. An epoch of 262144
      // positions that takes 2 seconds on 4 busy threads shows about 131072 positions/s, but about
      // 32768 per processor-second.
      const std::clock_t cpu_began = std::clock();
      const std::vector<epoch_report_t> reports = train(&state, data, s);
      const double cpu = double(std::clock() - cpu_began) / CLOCKS_PER_SEC;
      rate[w].push_back(reports.empty() ? 0.0 : reports.back().positions_per_second);
      // The lower bound keeps a run shorter than one tick of the clock from dividing by zero.
      per_cpu[w].push_back(double(positions) / std::max(cpu, 1e-9));
    }
  }
  // Rows are widths and columns thread counts, in the order given; this relies on the loops above
  // having filled v[w] in the order of threads.
  auto table = [&](const char* title, const std::vector<std::vector<double>>& v) {
    std::printf("%s\n%8s", title, "hidden");
    for (int t : threads) std::printf(" %9d", t);
    std::printf("  threads\n");
    for (std::size_t w = 0; w < widths.size(); ++w) {
      std::printf("%8d", widths[w]);
      for (double x : v[w]) std::printf(" %9.0f", x);
      std::printf("\n");
    }
  };
  table("positions/s", rate);
  table("positions per processor-second", per_cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  train_settings_t settings;
  // 0 stands for "not given"; -k takes nothing below 1, so the two cannot be confused.
  double k = 0;
  int holdout = 50;
  std::string resume, out_path, name = "orvane-net", quantise_from, compare_from, net_path,
                                fixture_dir;
  std::vector<std::string> data_paths;
  // A resumed run must tell an option that was typed from a default: only a typed one can
  // contradict the checkpoint.
  bool activation_given = false, layout_given = false;
  // -hidden and -threads take lists with -bench, wherever it stands.
  const bool bench = std::find(argv + 1, argv + argc, std::string("-bench")) != argv + argc;
  std::string bench_widths = "128,256,384,512", bench_threads = "1,2,4,8,12";
  long long bench_positions = 262144;
  // Options without a value use continue; the others reach the extra ++i at the bottom, which
  // steps over their value.
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long long n = 0;
    double x = 0;
    // The number options parse inside their own condition. A value out of range makes that
    // condition false and leaves ok false, so "-epochs 0" matches no later name either, drops to
    // the final else and ends in the usage text.
    bool ok = true;
    if (flag == "-help" || flag == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (!flag.empty() && flag[0] != '-') {
      data_paths.push_back(flag);
      continue;
    } else if (flag == "-mirror") {
      settings.layout.mirrored = true;
      layout_given = true;
      continue;
    } else if (flag == "-bench") {
      continue;
    } else if (value == nullptr) {
      // The options that take no value are tested before this, so they may stand last; any other
      // option at the end of the line is refused here.
      ok = false;
    } else if (flag == "-hidden" && bench) {
      // Kept as text for run_bench to split. This branch has to come before the plain -hidden,
      // which would refuse a list.
      bench_widths = value;
    } else if (flag == "-threads" && bench) {
      bench_threads = value;
    } else if (flag == "-positions" && bench && (ok = parse_long(value, 1, 1LL << 30, &n))) {
      bench_positions = n;
    } else if (flag == "-hidden" && (ok = parse_long(value, 1, NNUE_FORMAT_MAX_HIDDEN, &n))) {
      settings.hidden = int(n);
    } else if (flag == "-activation" && (ok = parse_activation(value, &settings.layout.activation))) {
      activation_given = true;
    } else if (flag == "-buckets" && (ok = parse_buckets(value, &settings.layout.buckets))) {
      layout_given = true;
    } else if (flag == "-epochs" && (ok = parse_long(value, 1, 1000000, &n))) {
      settings.epochs = int(n);
    } else if (flag == "-batch" && (ok = parse_long(value, 1, 1 << 24, &n))) {
      settings.batch = int(n);
    } else if (flag == "-threads" && (ok = parse_long(value, 1, 1024, &n))) {
      settings.threads = int(n);
    } else if (flag == "-holdout" && (ok = parse_long(value, 0, 1 << 30, &n))) {
      holdout = int(n);
    } else if (flag == "-seed" && (ok = parse_long(value, 0, 1LL << 62, &n))) {
      settings.seed = u64(n);
    } else if (flag == "-lr" && (ok = parse_double(value, 0, 10, &x))) {
      settings.lr = x;
    } else if (flag == "-lr-final" && (ok = parse_double(value, 0, 1, &x))) {
      settings.lr_final = x;
    } else if (flag == "-lambda" && (ok = parse_double(value, 0, 1, &x))) {
      settings.lambda = x;
    } else if (flag == "-lambda-end" && (ok = parse_double(value, 0, 1, &x))) {
      // Any value accepted here is 0 or more, and a negative lambda_end means a constant weight to
      // lambda_at, so an end weight of 0 is a real setting.
      settings.lambda_end = x;
    } else if (flag == "-k" && (ok = parse_double(value, 1, 100000, &x))) {
      k = x;
    } else if (flag == "-checkpoint") {
      settings.checkpoint = value;
    } else if (flag == "-resume") {
      resume = value;
    } else if (flag == "-out") {
      out_path = value;
    } else if (flag == "-name") {
      name = value;
    } else if (flag == "-quantise") {
      quantise_from = value;
    } else if (flag == "-compare") {
      compare_from = value;
    } else if (flag == "-net") {
      net_path = value;
    } else if (flag == "-fixture") {
      fixture_dir = value;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "orvane-train: cannot use \"%s\"\n%s", flag.c_str(), usage_text);
      return 2;
    }
    ++i;
  }

  if (bench) return run_bench(settings, bench_widths, bench_threads, std::size_t(bench_positions));

  if (!quantise_from.empty() || !compare_from.empty()) {
    train_state_t state;
    std::string error;
    // With both -quantise and -compare given, the -quantise checkpoint is loaded and the
    // comparison is not made.
    if (!load_checkpoint(quantise_from.empty() ? compare_from : quantise_from, &state, &error)) {
      std::fprintf(stderr, "orvane-train: %s\n", error.c_str());
      return 2;
    }
    if (!quantise_from.empty()) {
      if (out_path.empty()) {
        std::fputs(usage_text, stderr);
        return 2;
      }
      if (!write_nnue(out_path, quantise(state.net, state.k, name))) {
        std::fprintf(stderr, "orvane-train: cannot write %s\n", out_path.c_str());
        return 1;
      }
      std::printf("wrote %s: hidden %d, eval_scale %ld\n", out_path.c_str(), state.net.hidden,
                  std::lround(state.k));
      return 0;
    }
    // The checkpoint's own quantisation is the default; a file named by -net is read over it.
    quantised_net_t q = quantise(state.net, state.k, name);
    if (!net_path.empty() && !read_nnue(net_path, &q, &error)) {
      std::fprintf(stderr, "orvane-train: %s\n", error.c_str());
      return 2;
    }
    // compare_nets derives one set of features per position, with the float network's mirroring,
    // and hands it to both networks, so their shapes have to agree before any record is evaluated.
    if (q.hidden != state.net.hidden || q.activation != state.net.activation ||
        q.buckets != state.net.buckets || q.mirrored != state.net.mirrored) {
      std::fprintf(stderr, "orvane-train: %s is not a network of the checkpoint's shape\n",
                   net_path.c_str());
      return 2;
    }
    std::vector<training_record_t> records;
    if (!load_data(data_paths, &records)) return 2;
    print_compare("float against quantised", compare_nets(state.net, q, records));
    return 0;
  }

  // Replaces whatever -out and -name said, and makes sure that the network is written at the end
  // of training.
  if (!fixture_dir.empty()) {
    out_path = fixture_dir + "/" + fixture_stem(settings.layout.activation) + ".nnue";
    name = settings.layout.activation == nnue_activation::crelu
               ? "orvane-tiny"
               : std::string("orvane-tiny-") + nnue_activation_name(settings.layout.activation);
  }
  std::vector<training_record_t> all;
  if (!load_data(data_paths, &all)) return 2;
  // Split before K is fitted, so that held-out records have no part in it. With the default of 50,
  // records 49, 99, 149 and so on (from 0) are held out: 1000 records leave 980 for training.
  const data_set_t data = split_holdout(std::move(all), holdout);
  train_state_t state;
  if (!resume.empty()) {
    std::string error;
    if (!load_checkpoint(resume, &state, &error)) {
      std::fprintf(stderr, "orvane-train: %s\n", error.c_str());
      return 2;
    }
    if (activation_given && settings.layout.activation != state.net.activation) {
      std::fprintf(stderr, "orvane-train: %s is a %s checkpoint\n", resume.c_str(),
                   nnue_activation_name(state.net.activation));
      return 2;
    }
    // Either of -buckets and -mirror has both properties compared with the checkpoint.
    if (layout_given && (settings.layout.buckets != state.net.buckets ||
                         settings.layout.mirrored != state.net.mirrored)) {
      std::fprintf(stderr, "orvane-train: %s is a checkpoint of %d bucket(s)%s\n", resume.c_str(),
                   state.net.buckets, state.net.mirrored ? ", mirrored" : "");
      return 2;
    }
    // The checkpoint's width and K stand; -hidden and -k have no effect on a resumed run.
    settings.hidden = state.net.hidden;
  } else {
    state = start_state(settings.hidden, k > 0 ? k : fit_k(data.train), settings.seed,
                        settings.layout);
  }
  // CReLU, one bucket and no mirroring are left out, so that the line reads as it always
  // did for them.
  std::string activation = state.net.activation == nnue_activation::crelu
                               ? ""
                               : std::string(" ") + nnue_activation_name(state.net.activation);
  if (state.net.buckets != 1) activation += ", " + std::to_string(state.net.buckets) + " buckets";
  if (state.net.mirrored) activation += ", mirrored";
  char schedule[96] = "";
  // A negative value means that no end weight is set. schedule then stays empty, and appending it
  // changes nothing.
  if (settings.lambda_end >= 0)
    std::snprintf(schedule, sizeof schedule, ", lambda to %g at the end", settings.lambda_end);
  activation += schedule;
  if (settings.lr_final != LR_FINAL_FRACTION) {
    std::snprintf(schedule, sizeof schedule, ", lr ending at %g of it", settings.lr_final);
    activation += schedule;
  }
  // The epoch count is a total, not an addition: a checkpoint of 6 epochs resumed with -epochs 10
  // trains 4 more, and one that already has 10 trains none.
  std::printf("%zu training records, %zu held out; hidden %d%s, K %.2f, lambda %.2f, epochs %d "
              "(from %d), batch %d, lr %g, %d threads\n",
              data.train.size(), data.holdout.size(), state.net.hidden, activation.c_str(), state.k,
              settings.lambda,
              settings.epochs, state.epoch, settings.batch, settings.lr, settings.threads);
  // Scored with the starting lambda. The losses after each epoch use the weight reached by then,
  // so with -lambda-end they are measured against a different target and do not compare directly
  // with this one.
  if (!data.holdout.empty())
    std::printf("held-out loss before: %.6f\n",
                mean_loss(state.net, data.holdout, state.k, settings.lambda, settings.threads));
  // Pushes the lines above out before the long run, as stdout may be fully buffered when it goes
  // to a file or a pipe.
  std::fflush(stdout);
  // The result is left in state; the reports returned are not needed, since train prints its own
  // lines when verbose. A checkpoint that cannot be written is reported there without ending the
  // run.
  train(&state, data, settings);

  if (!out_path.empty()) {
    const quantised_net_t q = quantise(state.net, state.k, name);
    if (!write_nnue(out_path, q)) {
      std::fprintf(stderr, "orvane-train: cannot write %s\n", out_path.c_str());
      return 1;
    }
    std::printf("wrote %s: hidden %d, eval_scale %d\n", out_path.c_str(), q.hidden, q.eval_scale);
    // Measures what rounding to integers costs, on records the training has not seen where there
    // are some, otherwise on the training records.
    print_compare(data.holdout.empty() ? "training records" : "held-out records",
                  compare_nets(state.net, q, data.holdout.empty() ? data.train : data.holdout));
  }
  // Has to come last, because it reads the network file written just above.
  if (!fixture_dir.empty() && !write_fixture(fixture_dir, state.net, data)) return 1;
  return 0;
}
