// orvane-extract: the quiet positions of played games, labelled with the games' results,
// for the tuner, or the training records of the network.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/nnue/games.h"
#include "tools/tune/extract.h"
#include "tools/tune/extract_scored.h"
#include "uci/uci.h"

namespace {

// One literal serves both outputs: -help prints it to standard output with exit code 0, while a
// bad or missing argument sends it to standard error with code 2.
constexpr const char* usage_text = R"(usage:
  orvane-extract -out FILE [-format text|bin|text-scored] [-skip N] [-per-game N]
                 [-seed N] [-keep-duplicates] PGN...

Replays every game of the PGN files (as orvane-match writes them) and, for -format bin
and text-scored, of the files of whole games that orvane-datagen writes (named *.games,
their scores stored with the moves). Games lost on time, by an illegal move or a crash,
and unfinished ones, are skipped.

  -format text         (the default) each position from ply N on (-skip, default 20)
                       that is not in check and that the engine's quiescence search
                       scores at its static evaluation, one a line: "FEN [result]", the
                       result for White (1.0, 0.5, 0.0), in the order of the games
  -format bin          the network's training records, 32 bytes each: each position from
                       ply N on where a move was played that is neither a capture nor a
                       promotion, not in check, with the move's search score from its
                       comment (no mate, below 20000 cp), labelled with that score and the
                       result from the side to move's view; shuffled by -seed
  -format text-scored  the same positions as "FEN | score | result" lines, the result
                       for the side to move (1.0, 0.5, 0.0)
  -per-game N          keep at most N positions of each game, chosen by -seed
  -keep-duplicates     also keep positions met before (by default each is kept once)
)";

// Every game of the PGN files, in order; false, with a message, at a file that cannot be read.
template <class F>
bool for_each_game(const std::vector<std::string>& inputs, F on_game) {
  for (const std::string& path : inputs) {
    std::ifstream in(path);
    // Files are opened one by one, so the games of every earlier file have already gone through
    // on_game when a later one turns out to be unreadable.
    if (!in) {
      std::fprintf(stderr, "orvane-extract: cannot read %s\n", path.c_str());
      return false;
    }
    orvane::tune::pgn_game_reader reader(in);
    // The same game object is refilled on each round: next() resets it before storing anything, so
    // no tag or comment carries over from the game before.
    for (orvane::tune::pgn_game_t game; reader.next(&game);) on_game(game);
  }
  return true;
}

// The data generator's files of whole games, by their name; anything else is PGN.
bool is_games_file(const std::string& path) {
  const std::string suffix = ".games";
  // The length test must come first: the sizes are unsigned, so for a path shorter than the suffix
  // the subtraction would wrap round to a huge offset.
  return path.size() >= suffix.size() &&
         path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Accepts text only when the number runs to its end and lies in [low, high]; otherwise *v stays
// untouched. "12x" stops at the x and is refused. Empty text needs its own test, because there the
// end pointer already sits on the terminator. A number too long for the type comes back from
// strtoll as its largest value, which is above every limit main passes.
bool parse_number(const std::string& text, long long low, long long high, long long* v) {
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < low || n > high) return false;
  *v = n;
  return true;
}

// The network's records of all the games, deduplicated over the whole set and shuffled.
int extract_scored(const orvane::tune::extract_settings_t& settings, const std::string& format,
                   const std::string& out_path, const std::vector<std::string>& inputs) {
  using namespace orvane::tune;
  // No init_search_memory here: the scores come from the move comments or the stored plies, and no
  // position is searched.
  orvane::init_tables();
  scored_extractor extractor(settings);
  std::vector<std::string> pgn_inputs;
  for (const std::string& path : inputs) {
    // PGN files are put aside and read after all the *.games files, whatever their order on the
    // command line. With "a.pgn b.games" the games of b are numbered from 0 and those of a follow.
    // The number feeds the thinning, and of two equal positions the first one read is kept, so
    // this order shapes the output.
    if (!is_games_file(path)) {
      pgn_inputs.push_back(path);
      continue;
    }
    // Binary mode, so that no byte of a stored game is translated as a line end.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "orvane-extract: cannot read %s\n", path.c_str());
      return 2;
    }
    orvane::nnue::stored_game_t game;
    std::string error;
    while (orvane::nnue::read_game(in, &game, &error)) extractor.add_game(game);
    // The loop ends both at the end of the file and at a damaged game; only the error text tells
    // the two apart.
    if (!error.empty()) {
      std::fprintf(stderr, "orvane-extract: %s: %s\n", path.c_str(), error.c_str());
      return 2;
    }
  }
  if (!for_each_game(pgn_inputs, [&](const pgn_game_t& game) { extractor.add_game(game); }))
    return 2;
  // Shuffled once, after the last game, so that positions from all the files mix.
  extractor.shuffle(settings.seed);
  const bool written = format == "bin" ? orvane::nnue::write_records(out_path, extractor.records())
                                       : write_scored_lines(out_path, extractor.records());
  if (!written) {
    std::fprintf(stderr, "orvane-extract: writing %s failed\n", out_path.c_str());
    return 1;
  }
  const scored_stats_t& s = extractor.stats();
  // The counts add up: each position after the opening is in exactly one of the groups from "last
  // of a game" to "kept". A new reason for dropping positions needs its own counter, or the sum
  // breaks.
  std::printf("%lld games (%lld skipped), %lld positions after the opening: %lld last of a "
              "game, %lld without a score, %lld mate or tablebase scores, %lld in check, "
              "%lld before a capture, %lld before a promotion, %lld duplicates, "
              "%lld thinned out, %lld kept in %s\n",
              s.games, s.games_skipped, s.positions, s.last, s.unscored, s.mate, s.in_check,
              s.capture, s.promotion, s.duplicates, s.thinned, s.kept, out_path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane::tune;
  extract_settings_t settings;
  std::string out_path;
  std::string format = "text";
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Tested before argv[i + 1] is read in each condition below. A flag whose value is missing or
    // out of range matches none of them and ends in the last branch: "-skip abc" is reported as an
    // unusable "-skip".
    const bool has_value = i + 1 < argc;
    long long n = 0;
    if (flag == "-help" || flag == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (flag == "-out" && has_value) {
      out_path = argv[++i];
    } else if (flag == "-format" && has_value) {
      format = argv[++i];
      if (format != "text" && format != "bin" && format != "text-scored") {
        std::fprintf(stderr, "orvane-extract: no format \"%s\"\n%s", format.c_str(), usage_text);
        return 2;
      }
    } else if (flag == "-skip" && has_value && parse_number(argv[i + 1], 0, 10000, &n)) {
      settings.skip_plies = int(n);
      ++i;
    } else if (flag == "-per-game" && has_value && parse_number(argv[i + 1], 0, 10000, &n)) {
      settings.per_game = int(n);
      ++i;
    } else if (flag == "-seed" && has_value && parse_number(argv[i + 1], 0, 1LL << 62, &n)) {
      // The range starts at 0, so the conversion to unsigned keeps the number as typed.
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

  if (format != "text") return extract_scored(settings, format, out_path, inputs);
  // Checked before the output is opened, since opening truncates it: a wrong kind of input leaves
  // an existing file as it was.
  for (const std::string& path : inputs)
    if (is_games_file(path)) {
      std::fprintf(stderr, "orvane-extract: %s: the text format reads PGN only\n", path.c_str());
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
  // Lines are written game by game, so memory does not grow with the text. If a later PGN file
  // cannot be read, the lines of the games before it are still in the output although the exit
  // code is 2.
  const bool read = for_each_game(inputs, [&](const pgn_game_t& game) {
    extractor.add_game(game, &batch);
    for (const auto& p : batch) out << position_line(p) << '\n';
    // add_game appends, so without this the positions of earlier games would be written again with
    // every game.
    batch.clear();
  });
  if (!read) return 2;
  // The stream buffers its output; a full disk may show only once the rest is pushed out, so the
  // state is tested after the flush.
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
