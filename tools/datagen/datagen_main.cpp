// orvane-datagen: the network's training games, played by the engine against itself in
// this process and written as files of whole games, in shards that a stopped run resumes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "eval/nnue.h"
#include "tools/datagen/generator.h"

namespace {

constexpr const char* usage_text = R"(usage:
  orvane-datagen -out DIR [-seed S] [-games N] [-chunk G] [-soft-nodes N] [-hard-nodes N]
                 [-random-plies MIN-MAX] [-opening-limit CP] [-max-plies N] [-hash MB]
                 [-tb DIR] [-evalfile FILE]

Plays games of the engine against itself on one thread and writes them, whole, as shards
DIR/seed-S-NNNNN.games of G games each (default 500): shard k holds games k*G .. k*G+G-1 of
the seed. A shard is written under a temporary name and renamed when complete, so a run that
was stopped goes on from the first missing shard when started again with the same settings
(DIR/seed-S.settings records them; other settings are refused). The shards of every seed
concatenate into one set.

  -seed S              the seed of the games (default 1); each seed its own process
  -games N             games in all (default 10000)
  -soft-nodes N        no new iteration once a search has this many nodes (default 5000)
  -hard-nodes N        a search stops here even inside an iteration (default 10000)
  -random-plies A-B    random legal plies from the start position, A to B (default 8-12)
  -opening-limit CP    draw the opening again when a search scores it beyond CP (500)
  -max-plies N         a game this long ends as a draw (default 600)
  -hash MB             the transposition table (default 16)
  -tb DIR              Syzygy tables: games end once the tables know the result
  -evalfile FILE       the network that plays (default the one built in)
)";

bool parse_count(const char* text, long long low, long long high, long long* v) {
  // An empty text and a fully read one both leave *end at '\0', so the empty one is caught by its
  // first character. Digits with a tail, such as "12x", stop at the 'x' and are refused. A number
  // too large for long long comes back as the largest one, which is above the limits the callers
  // pass. On failure *v keeps its old value.
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (*text == '\0' || *end != '\0' || n < low || n > high) return false;
  *v = n;
  return true;
}

// "8-12" splits at the first dash into 8 and 12, while "10" alone sets both ends to 10. A leading
// dash, as in "-5", leaves an empty first half, which parse_count refuses. Each end must lie in 0
// to 200, the second not below the first, and nothing is written unless the whole text is
// accepted.
bool parse_range(const std::string& text, int* lo, int* hi) {
  const std::size_t dash = text.find('-');
  long long a = 0, b = 0;
  if (dash == std::string::npos) {
    if (!parse_count(text.c_str(), 0, 200, &a)) return false;
    *lo = *hi = int(a);
    return true;
  }
  if (!parse_count(text.substr(0, dash).c_str(), 0, 200, &a) ||
      !parse_count(text.substr(dash + 1).c_str(), 0, 200, &b) || b < a)
    return false;
  *lo = int(a);
  *hi = int(b);
  return true;
}

// Returns the exit status as well, so that main can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "orvane-datagen: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane::datagen;
  datagen_settings_t settings;
  std::string out_dir, syzygy_path, eval_file;
  long long games = 10000, chunk = 500, hash_mb = 16;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long long n = 0;
    // A missing value is remembered here but refused only after the help flags, the ones that take
    // none.
    bool ok = value != nullptr;
    if (flag == "-help" || flag == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (!ok) {
      return fail("\"" + flag + "\" needs a value\n" + usage_text);
    } else if (flag == "-out") {
      out_dir = value;
    } else if (flag == "-seed" && (ok = parse_count(value, 0, 1LL << 62, &n))) {
      // The parse is part of the branch's condition: when it fails, this branch is not taken, no
      // later flag name matches either, and the chain ends in the last else.
      settings.seed = orvane::u64(n);
    } else if (flag == "-games" && (ok = parse_count(value, 1, 1LL << 40, &n))) {
      games = n;
    } else if (flag == "-chunk" && (ok = parse_count(value, 1, 1000000, &n))) {
      chunk = n;
    } else if (flag == "-soft-nodes" && (ok = parse_count(value, 1, 1LL << 40, &n))) {
      settings.soft_nodes = orvane::u64(n);
    } else if (flag == "-hard-nodes" && (ok = parse_count(value, 1, 1LL << 40, &n))) {
      settings.hard_nodes = orvane::u64(n);
    } else if (flag == "-random-plies") {
      ok = parse_range(value, &settings.min_random_plies, &settings.max_random_plies);
    } else if (flag == "-opening-limit" && (ok = parse_count(value, 0, 30000, &n))) {
      settings.opening_limit = int(n);
    } else if (flag == "-max-plies" && (ok = parse_count(value, 1, 65000, &n))) {
      settings.max_plies = int(n);
    } else if (flag == "-hash" && (ok = parse_count(value, 1, 65536, &n))) {
      hash_mb = n;
    } else if (flag == "-tb") {
      syzygy_path = value;
    } else if (flag == "-evalfile") {
      eval_file = value;
    } else {
      // Reached by an unknown flag and by a known one whose count was refused, so both get the
      // same message.
      ok = false;
    }
    if (!ok) return fail("cannot use \"" + flag + " " + value + "\"\n" + usage_text);
    // Steps over the value just used; the loop's own increment then moves to the next flag.
    ++i;
  }
  if (out_dir.empty()) return fail(std::string("no -out DIR\n") + usage_text);
  // With -soft-nodes 20000 alone, the default hard limit of 10000 would cut in first, so it is
  // raised to 20000. This comes before the stamp is built, which therefore records the limits
  // really used.
  if (settings.hard_nodes < settings.soft_nodes) settings.hard_nodes = settings.soft_nodes;

  std::string error;
  // Must come before the stamp below, which reads the name of the network that is loaded.
  if (!init_generator_engine(int(hash_mb), syzygy_path, eval_file, &error)) return fail(error);

  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  const std::string base = out_dir + "/seed-" + std::to_string(settings.seed);
  // The network's name goes into the stamp too: the built-in one changes with the program.
  const std::string stamp = settings_line(settings, int(hash_mb), syzygy_path, eval_file) +
                            " playing " + orvane::nnue_net.name + "\n";
  {
    std::ifstream old(base + ".settings");
    if (old) {
      const std::string previous((std::istreambuf_iterator<char>(old)),
                                 std::istreambuf_iterator<char>());
      // The whole text is compared, final newline included. The number of games is not part of it,
      // so a later run may ask for more games under the same stamp.
      if (previous != stamp)
        return fail(base + ".settings holds other settings:\n  " + previous + "this run:\n  " +
                    stamp + "use another -out or -seed");
    } else {
      std::ofstream(base + ".settings") << stamp;
    }
  }

  // Rounds up, so that a remainder gets a shard of its own: 1200 games in chunks of 500 make (1200
  // + 499) / 500 = 3 shards.
  const long long shards = (games + chunk - 1) / chunk;
  for (long long k = 0; k < shards; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "-%05lld.games", k);
    const std::string path = base + name;
    // The final name is the only mark of a finished shard; it appears through the rename below,
    // after the shard's games have been played.
    if (fs::exists(path)) continue;

    const auto start = std::chrono::steady_clock::now();
    datagen_stats_t stats;
    std::string bytes;
    // Games are numbered across the whole seed, not within the shard, so a shard's content does
    // not depend on which shards this run played before it. With 1200 games and chunks of 500,
    // shard 2 holds 1000 to 1199, the upper end cut by the minimum.
    const long long first = k * chunk;
    const long long last = std::min(games, first + chunk);
    for (long long g = first; g < last; ++g)
      orvane::nnue::append_game(play_generated_game(settings, orvane::u64(g), &stats), &bytes);

    const std::string temporary = path + ".tmp";
    {
      // Truncating drops whatever a stopped run left under this name. The enclosing braces close
      // the file before it is renamed.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
      if (!out) return fail("cannot write " + temporary);
    }
    fs::rename(temporary, path, ec);
    if (ec) return fail("cannot rename " + temporary + ": " + ec.message());

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time covers everything done for the shard, rejected openings included, while the node
    // count covers only the games' own moves. Both divisions are guarded, since a shard may have
    // no searched position. As an example, 2000 positions in 40 seconds print as 180000 an hour.
    std::printf("%s: %lld games (+%lld =%lld -%lld), %lld positions (%.0f nodes each), %lld "
                "openings drawn again, %.1f s, %.0f positions an hour\n",
                path.c_str(), stats.games, stats.white_wins, stats.draws, stats.black_wins,
                stats.searched_plies,
                stats.searched_plies > 0 ? double(stats.nodes) / stats.searched_plies : 0.0,
                stats.openings_rejected, seconds,
                seconds > 0 ? stats.searched_plies * 3600.0 / seconds : 0.0);
    // Makes each shard's line appear as it is finished even when the output goes to a file or a
    // pipe.
    std::fflush(stdout);
  }
  return 0;
}
