// orvane-extract: the quiet positions of played games, labelled with the games' results,
// for the tuner.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tune/extract.h"
#include "uci/uci.h"

namespace {

constexpr const char* usage_text = R"(usage:
  orvane-extract -out FILE [-skip N] [-per-game N] [-seed N] [-keep-duplicates] PGN...

Replays every game of the PGN files (as orvane-match writes them) and writes each
position from ply N on (default 20) that is not in check and that the engine's
quiescence search scores at its static evaluation, one a line: "FEN [result]", the
result for White (1.0, 0.5, 0.0). Games lost on time, by an illegal move or a crash,
and unfinished ones, are skipped.

  -per-game N        keep at most N positions of each game, chosen by -seed
  -keep-duplicates   also keep positions met before (by default each is kept once)
)";

bool parse_number(const std::string& text, long long low, long long high, long long* v) {
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < low || n > high) return false;
  *v = n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane::tune;
  extract_settings_t settings;
  std::string out_path;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const bool has_value = i + 1 < argc;
    long long n = 0;
    if (flag == "-help" || flag == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (flag == "-out" && has_value) {
      out_path = argv[++i];
    } else if (flag == "-skip" && has_value && parse_number(argv[i + 1], 0, 10000, &n)) {
      settings.skip_plies = int(n);
      ++i;
    } else if (flag == "-per-game" && has_value && parse_number(argv[i + 1], 0, 10000, &n)) {
      settings.per_game = int(n);
      ++i;
    } else if (flag == "-seed" && has_value && parse_number(argv[i + 1], 0, 1LL << 62, &n)) {
      settings.seed = orvane::u64(n);
      ++i;
    } else if (flag == "-keep-duplicates") {
      settings.dedupe = false;
    } else if (!flag.empty() && flag[0] != '-') {
      inputs.push_back(flag);
    } else {
      std::fprintf(stderr, "orvane-extract: cannot use \"%s\"\n%s", flag.c_str(), usage_text);
      return 2;
    }
  }
  if (out_path.empty() || inputs.empty()) {
    std::fputs(usage_text, stderr);
    return 2;
  }

  orvane::init_tables();
  init_search_memory();
  std::ofstream out(out_path, std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "orvane-extract: cannot write %s\n", out_path.c_str());
    return 2;
  }
  position_extractor extractor(settings);
  std::vector<labelled_position_t> batch;
  for (const std::string& path : inputs) {
    std::ifstream in(path);
    if (!in) {
      std::fprintf(stderr, "orvane-extract: cannot read %s\n", path.c_str());
      return 2;
    }
    pgn_game_reader reader(in);
    for (pgn_game_t game; reader.next(&game);) {
      extractor.add_game(game, &batch);
      for (const auto& p : batch) out << position_line(p) << '\n';
      batch.clear();
    }
  }
  out.flush();
  if (!out) {
    std::fprintf(stderr, "orvane-extract: writing %s failed\n", out_path.c_str());
    return 1;
  }
  const extract_stats_t& s = extractor.stats();
  std::printf("%lld games (%lld skipped), %lld positions after the opening: %lld in check, "
              "%lld not quiet, %lld duplicates, %lld thinned out, %lld kept in %s\n",
              s.games, s.games_skipped, s.positions, s.in_check, s.not_quiet, s.duplicates,
              s.thinned, s.kept, out_path.c_str());
  return 0;
}
