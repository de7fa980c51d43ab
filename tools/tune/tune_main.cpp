// orvane-tune: fits the free piece-square entries to labelled positions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eval/phash.h"
#include "tools/tune/extract.h"
#include "tools/tune/tuner.h"
#include "uci/uci.h"

namespace {

using namespace orvane::tune;

// Reads the options, loads labelled positions, fits the free table entries to them, then reports
// the result and writes it where asked. Everything that can be refused early, such as a bad flag
// or an unreadable source, ends the run before the fit. The engine's tables are copied before
// fitting, and that copy is both the starting point and what the report compares against. The
// source text is held in memory from the start and only patched at the end.
constexpr const char* usage_text = R"(usage:
  orvane-tune -data FILE [settings]

Fits the free entries of the piece-square bases (middlegame and endgame; the given
rows stay, every entry within its table's bounds) to the results of the positions
in FILE ("FEN [result]" lines, as orvane-extract writes them): the expected score
of an evaluation e is 1 / (1 + 10^(-K e / 400)), and the mean squared difference
from the results is brought down, first by the choice of K, then by Adam steps on
the entries. The engine's own evaluation scores every position.

  -epochs N        gradient steps over the whole set (default 1000)
  -rate R          Adam step in centipawns (default 1.0)
  -relink N        evaluate everything again with the engine every N epochs
                   (default 100)
  -min-count N     leave free entries that fewer than N training positions read
                   (weighted by the phase) as they are (default 200)
  -l2 L            add L * (entry - its starting value)^2 for every free entry to
                   the loss (default 0)
  -measure N       measure the held-out loss every N epochs (default 10); the
                   result is the tables of the lowest held-out loss seen
  -k K             use this K instead of fitting it
  -holdout N       keep every N-th block of 256 positions (a few games) out of the
                   fit and report its loss (default 10, 0 = none)
  -threads N       (default 1)
  -check N         before fitting, compare the model's slopes with the engine's
                   evaluation on N positions (default 20, 0 = no check)
  -limit N         use only the first N positions
  -out FILE        write the tuned bases here, laid out as in eval/tables.cpp
  -source FILE     with -write: the evaluation tables' source ...
  -write FILE      ... written here with the tuned numbers in place (may be FILE)
)";

const char* const type_names[TYPES] = {"pawn", "knight", "bishop", "rook", "queen", "king"};

// Square 0 is a8 and rows run down the board: for 42, 42 & 7 = 2 gives file c and 42 >> 3 = 5
// gives '8' - 5 = '3', so c3.
std::string square_name(int sq) {
  return std::string(1, char('a' + (sq & 7))) + char('8' - (sq >> 3));
}

// Accepts text only if strtod uses all of it and the number lies within low and high, both
// included. "10x" stops at the x and is refused. On failure *v keeps its old value.
bool number_of(const char* text, double low, double high, double* v) {
  char* end = nullptr;
  const double n = std::strtod(text, &end);
  // The range test is written as a negation so that "nan", which fails every comparison, is
  // refused too.
  if (*text == '\0' || *end != '\0' || !(n >= low && n <= high)) return false;
  *v = n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_path, out_path, source_path, write_path;
  tune_settings_t settings;
  settings.min_count = 200;
  // 0 asks tune to fit K itself. The -k flag starts at 1e-6, so 0 can only mean that no K was
  // given.
  double k = 0;
  int holdout = 10;
  int check = 20;
  // Kept as a double because the flag allows up to 1e10, more than a 32-bit int holds; 0 means no
  // limit.
  double limit = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    double n = 0;
    // True only when another argument follows. A flag without its value, or with a number out of
    // range, matches no branch and ends in the error at the bottom of the chain.
    bool ok = value != nullptr;
    if (flag == "-help" || flag == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (flag == "-data" && ok) {
      data_path = value;
    } else if (flag == "-out" && ok) {
      out_path = value;
    } else if (flag == "-source" && ok) {
      source_path = value;
    } else if (flag == "-write" && ok) {
      write_path = value;
    } else if (flag == "-epochs" && ok && number_of(value, 0, 1e7, &n)) {
      // The conversion cuts off fractions, so 2.7 becomes 2. The upper bounds of the flags
      // converted this way keep the value within an int.
      settings.epochs = int(n);
    } else if (flag == "-rate" && ok && number_of(value, 1e-6, 1000, &n)) {
      settings.rate = n;
    } else if (flag == "-relink" && ok && number_of(value, 1, 1e7, &n)) {
      settings.relink = int(n);
    } else if (flag == "-min-count" && ok && number_of(value, 0, 1e12, &n)) {
      settings.min_count = n;
    } else if (flag == "-l2" && ok && number_of(value, 0, 1e6, &n)) {
      settings.l2 = n;
    } else if (flag == "-measure" && ok && number_of(value, 1, 1e7, &n)) {
      settings.measure = int(n);
    } else if (flag == "-k" && ok && number_of(value, 1e-6, 100, &n)) {
      k = n;
    } else if (flag == "-holdout" && ok && number_of(value, 0, 1e9, &n)) {
      holdout = int(n);
    } else if (flag == "-threads" && ok && number_of(value, 1, 256, &n)) {
      settings.threads = int(n);
    } else if (flag == "-check" && ok && number_of(value, 0, 1e6, &n)) {
      check = int(n);
    } else if (flag == "-limit" && ok && number_of(value, 1, 1e10, &n)) {
      limit = n;
    } else {
      std::fprintf(stderr, "orvane-tune: cannot use \"%s\"\n%s", flag.c_str(), usage_text);
      return 2;
    }
    // Steps over the value; every branch that gets here has used one.
    ++i;
  }
  // The two paths must come together: either one alone makes the comparison unequal and is
  // refused.
  if (data_path.empty() || source_path.empty() != write_path.empty()) {
    std::fputs(usage_text, stderr);
    return 2;
  }

  std::string source;
  if (!source_path.empty()) {
    // Read before the fit, so that a wrong path shows at once and not after a long run, and before
    // -write can truncate the same file.
    std::ifstream in(source_path);
    std::stringstream text;
    text << in.rdbuf();
    source = text.str();
    if (!in) {
      std::fprintf(stderr, "orvane-tune: cannot read %s\n", source_path.c_str());
      return 2;
    }
  }

  // Loading, linking and the slope check depend on the engine, so its tables and memory are set up
  // first. This has to follow the option loop because init_phash takes the thread count.
  orvane::init_tables();
  init_search_memory();  // the pawn hash and the keys it is read by
  orvane::init_phash(settings.threads);
  std::vector<labelled_position_t> positions;
  std::string error;
  if (!read_positions(data_path, &positions, &error)) {
    std::fprintf(stderr, "orvane-tune: %s\n", error.c_str());
    return 2;
  }
  if (limit > 0 && positions.size() > std::size_t(limit)) positions.resize(std::size_t(limit));
  tuning_data_t data;
  if (!load_tuning_data(positions, holdout, &data, &error)) {
    std::fprintf(stderr, "orvane-tune: %s\n", error.c_str());
    return 2;
  }
  // Only data is used from here on. Clearing alone would keep the vector's capacity, so
  // shrink_to_fit asks for the memory back before the fit.
  positions.clear();
  positions.shrink_to_fit();
  std::printf("%zu positions, %d free entries\n", data.samples.size(), free_entry_count());

  // Must be taken before tune, which leaves the engine evaluating with the fitted tables; a later
  // copy would show no entry as moved.
  const pst_set_t start = engine_pst();
  if (check > 0) {
    // The slopes hold for the tables the data is linked to, so linking comes before the check.
    link(&data, start, settings.threads);
    const check_report_t c = check_coefficients(&data, check, 10);
    std::printf("slope check: %d entries on %d positions moved by 10; the initiative jumps "
                "where %d of them take the endgame sum across 0 and bends where %d take it into "
                "or out of its clamp; of the rest the largest difference is %.0f cp, %d above "
                "1 cp\n",
                c.checked, std::min<int>(check, int(data.samples.size())), c.across_zero,
                c.into_clamp, c.largest, c.beyond_one);
  }

  const tune_result_t r = tune(&data, start, k, settings);
  std::printf("%d of %d free entries fitted, the others read by too few positions\n", r.fitted,
              free_entry_count());
  std::printf("tables of epoch %d kept\n", r.best_epoch);
  std::printf("K %.4f\nloss before %.6f (held out %.6f)\nloss after  %.6f (held out %.6f)\n",
              r.k, r.before.train, r.before.holdout, r.after.train, r.after.holdout);

  struct moved_t {
    int phase, type, sq, from, to;
  };
  std::vector<moved_t> moved;
  for (int p = 0; p < PHASES; ++p)
    for (int t = 0; t < TYPES; ++t)
      for (int sq = 0; sq < 64; ++sq)
        if (r.tables.base[p][t][sq] != start.base[p][t][sq])
          moved.push_back({p, t, sq, start.base[p][t][sq], r.tables.base[p][t][sq]});
  // Largest change first, up or down alike. Entries that moved equally far may come in any order,
  // as std::sort is not stable.
  std::sort(moved.begin(), moved.end(), [](const moved_t& a, const moved_t& b) {
    return std::abs(a.to - a.from) > std::abs(b.to - b.from);
  });
  std::printf("%zu entries moved; the most:\n", moved.size());
  for (std::size_t i = 0; i < moved.size() && i < 20; ++i) {
    const moved_t& m = moved[i];
    std::printf("  %-6s %s %s: %4d -> %4d (%+d)\n", type_names[m.type],
                m.phase == 0 ? "mid" : "end", square_name(m.sq).c_str(), m.from, m.to,
                m.to - m.from);
  }

  // Written before the source is patched, so a refused patch still leaves the tuned tables in this
  // file.
  if (!out_path.empty()) {
    std::ofstream out(out_path, std::ios::trunc);
    out << format_pst(r.tables);
    if (!out) {
      std::fprintf(stderr, "orvane-tune: cannot write %s\n", out_path.c_str());
      // Exit status 1 marks a failure after the fit, while 2 is used for bad options and
      // unreadable input.
      return 1;
    }
  }
  if (!write_path.empty()) {
    std::string patched;
    // The patched text is built completely before the target is opened, so a source of another
    // shape leaves the target file as it was. This also lets -write name the same file as -source.
    if (!patch_tables_source(source, r.tables, &patched, &error)) {
      std::fprintf(stderr, "orvane-tune: %s: %s\n", source_path.c_str(), error.c_str());
      return 1;
    }
    std::ofstream out(write_path, std::ios::trunc);
    out << patched;
    if (!out) {
      std::fprintf(stderr, "orvane-tune: cannot write %s\n", write_path.c_str());
      return 1;
    }
  }
  return 0;
}
