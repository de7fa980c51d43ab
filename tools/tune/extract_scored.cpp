/*
 * Turns games with a search score on each move into training records for the network. Both forms
 * of add_game, for PGN games and for stored ones, check the game and bring its moves, scores and
 * result into one shape for add_moves. That replays the game, filters the positions, thins them
 * and appends the survivors to the records, with one key_set spanning all games to drop repeats.
 * Shuffling comes after the last game, then the records are written out.
 */
#include "tools/tune/extract_scored.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>

#include "board/random.h"
#include "tools/match/rules.h"

namespace orvane::tune {

namespace {

bool judged_on_the_board(const std::string& termination) {
  return termination.empty() || termination == "normal" || termination == "adjudication";
}

// The table index is taken from the low bits only, so the high bits are folded into them;
// otherwise keys that differ only at the top would all start at the same slot.
u64 slot_hash(u64 key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  return key ^ (key >> 33);
}

}  // namespace

// "+0.35/12 0.52s" gives 35 centipawns and "-M3/20" a mate score of -3; "book" has no slash and
// gives no score.
move_score_t parse_move_score(const std::string& comment) {
  std::size_t i = comment.find_first_not_of(" \t\n");
  if (i == std::string::npos) return {};
  int sign = 1;
  if (comment[i] == '+' || comment[i] == '-') sign = comment[i++] == '-' ? -1 : 1;
  const bool mate = i < comment.size() && comment[i] == 'M';
  if (mate) ++i;
  // A score always carries its depth ("/12"): a number without one is the time.
  const std::size_t slash = comment.find('/', i);
  if (slash == std::string::npos || slash == i) return {};
  const std::string number = comment.substr(i, slash - i);
  // strtod would also take "inf", "nan", hexadecimal and exponents, so only digits and dots reach
  // it. "1.2.3" passes here and is refused below, where the parse stops at the second dot.
  for (char c : number)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return {};
  char* end = nullptr;
  const double v = std::strtod(number.c_str(), &end);
  if (*end != '\0') return {};
  if (mate) return {move_score_t::mate, sign * int(v)};
  // Rounded, because 0.29 * 100 comes out just below 29 and a plain conversion would give 28. The
  // cap of 1e9 keeps huge numbers within int.
  const double cp = std::round(v * 100);
  return {move_score_t::cp, cp > 1e9 ? sign * int(1e9) : sign * int(cp)};
}

bool key_set::insert(u64 key) {
  // 0 marks a free slot, so key 0 is stored as 1.
  if (key == 0) key = 1;
  // At least half the slots stay free, so a probe always meets an empty one and ends. With 1024
  // slots, the 513th key makes the table grow to 2048.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_hash(key) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == key) return false;
    if (slots_[i] == 0) {
      slots_[i] = key;
      ++size_;
      return true;
    }
  }
}

bool key_set::contains(u64 key) const {
  if (key == 0) key = 1;
  // With no slots the mask would wrap to all ones and the probe would read outside the table.
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_hash(key) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == key) return true;
    if (slots_[i] == 0) return false;
  }
}

void key_set::grow() {
  std::vector<u64> old(std::max<std::size_t>(1024, slots_.size() * 2), 0);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  // Every key is placed anew because the wider mask changes its slot. The keys are already
  // distinct, so no comparison is needed and size_ stays the same.
  for (u64 key : old) {
    if (key == 0) continue;
    std::size_t i = slot_hash(key) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = key;
  }
}

void scored_extractor::add_game(const pgn_game_t& game) {
  // The number is taken before the checks, so a skipped game uses one up too.
  const long long number = stats_.games++;
  const double result = result_of(game.result);
  match::game_board board;
  // The order matters: set_fen puts the start position on the board before its pieces are counted.
  // Moves never add pieces, so one count covers the game.
  if (result < 0 || !game.warnings.empty() || !judged_on_the_board(game.termination) ||
      game.comments.size() != game.game.moves.size() ||
      (!game.game.fen.empty() && !board.set_fen(game.game.fen)) ||
      std::popcount(board.position().occ[WHITE] | board.position().occ[BLACK]) >
          nnue::MAX_RECORD_PIECES) {
    ++stats_.games_skipped;
    return;
  }
  std::vector<move_score_t> scores;
  scores.reserve(game.comments.size());
  for (const std::string& comment : game.comments) scores.push_back(parse_move_score(comment));
  add_moves(board, game.game.moves, scores, result, number);
}

void scored_extractor::add_game(const nnue::stored_game_t& game) {
  const long long number = stats_.games++;
  match::game_board board;
  if (!board.set_fen(game.start_fen) ||
      std::popcount(board.position().occ[WHITE] | board.position().occ[BLACK]) >
          nnue::MAX_RECORD_PIECES) {
    ++stats_.games_skipped;
    return;
  }
  // The moves are stored as squares: each is the legal move with those squares.
  std::vector<move_t> moves;
  std::vector<move_score_t> scores;
  // Moves are looked up on a copy, so board is still at the start position for add_moves.
  match::game_board replay = board;
  for (const nnue::game_ply_t& ply : game.plies) {
    move_t move = 0;
    for (move_t m : replay.legal_moves())
      if (nnue::game_move_code(m) == ply.move) move = m;
    if (move == 0) {
      ++stats_.games_skipped;
      return;
    }
    replay.play(move);
    moves.push_back(move);
    scores.push_back(ply.score == nnue::GAMES_NO_SCORE
                         ? move_score_t{}
                         : move_score_t{move_score_t::cp, ply.score});
  }
  // Halving brings the stored result to the scale of result_of: 2 becomes 1, 1 becomes 0.5.
  add_moves(board, moves, scores, game.result * 0.5, number);
}

void scored_extractor::add_moves(match::game_board board, const std::vector<move_t>& moves,
                                 const std::vector<move_score_t>& scores, double result,
                                 long long number) {
  struct candidate_t {
    nnue::training_record_t record;
    u64 key;
  };
  std::vector<candidate_t> kept;
  const std::size_t plies = moves.size();
  for (std::size_t ply = 0; ply <= plies; ++ply) {
    if (int(ply) >= settings_.skip_plies) {
      ++stats_.positions;
      const position_t& pos = board.position();
      // The final position has no move and no score; leaving here keeps moves[ply] and scores[ply]
      // in range.
      if (ply == plies) {
        ++stats_.last;
        break;
      }
      const move_t move = moves[ply];
      const int target = pos.board[move_to(move)];
      const bool capture =
          (target != EMPTY && colour_of(target) != pos.side) ||
          (type_of(pos.board[move_from(move)]) == PAWN && move_to(move) == pos.ep_square);
      const move_score_t score = scores[ply];
      nnue::training_record_t r;
      // The first reason that fits is the one counted: a scored position in check whose move
      // captures adds to in_check only.
      if (score.kind == move_score_t::none) {
        ++stats_.unscored;
      } else if (score.kind == move_score_t::mate || std::abs(score.value) >= SCORE_LIMIT) {
        ++stats_.mate;
      } else if (pos.in_check) {
        ++stats_.in_check;
      } else if (capture) {
        ++stats_.capture;
      } else if (move_promotion(move) != 0) {
        ++stats_.promotion;
      } else {
        nnue::set_record_board(&r, pos.board);  // never more pieces than at the start
        r.score = static_cast<i16>(score.value);
        // After a White win, a position with Black to move gets 1 - 1 = 0; a draw is stored as 1
        // and a win as 2.
        const double own = pos.side == WHITE ? result : 1 - result;
        r.result = static_cast<u8>(std::lround(own * 2));
        r.side = pos.side;
        // Capped before the cast, which would turn 256 into 0.
        r.fifty = static_cast<u8>(std::min(board.halfmove_clock(), 255));
        r.fullmove = static_cast<u16>(std::min(board.fullmove_number(), 65535));
        const u64 key = nnue::record_key(r);
        // Only looked up here: a key inserted now would block the position in later games even if
        // thinning then dropped it from this one.
        if (settings_.dedupe && seen_.contains(key))
          ++stats_.duplicates;
        else
          kept.push_back({r, key});
      }
    }
    if (ply < plies) board.play(moves[ply]);
  }

  std::vector<std::size_t> chosen(kept.size());
  std::iota(chosen.begin(), chosen.end(), std::size_t{0});
  if (settings_.per_game > 0 && kept.size() > std::size_t(settings_.per_game)) {
    random_t random{mix_seed(settings_.seed, u64(number))};
    random_shuffle(chosen, &random);
    chosen.resize(std::size_t(settings_.per_game));
    // Sorting the chosen indexes puts the positions back in game order.
    std::sort(chosen.begin(), chosen.end());
    stats_.thinned += (long long)(kept.size() - chosen.size());
  }
  for (std::size_t i : chosen) {
    if (settings_.dedupe && !seen_.insert(kept[i].key)) {
      ++stats_.duplicates;  // the same position twice within this game
      continue;
    }
    records_.push_back(kept[i].record);
    ++stats_.kept;
  }
}

// The trainer holds out every n-th record, which is a fair sample only when neighbours do not come
// from the same game.
void scored_extractor::shuffle(u64 seed) {
  random_t random{seed};
  random_shuffle(records_, &random);
}

std::string scored_line(const nnue::training_record_t& r) {
  char tail[48];
  std::snprintf(tail, sizeof tail, " | %d | %.1f", int(r.score), nnue::record_result(r));
  return nnue::record_fen(r) + tail;
}

bool write_scored_lines(const std::string& path,
                        const std::vector<nnue::training_record_t>& records) {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  for (const auto& r : records) out << scored_line(r) << '\n';
  out.flush();
  return bool(out);
}

}  // namespace orvane::tune
