// Chess960 castling through the board model: the three forms of the FEN castling field and
// the rights it refuses, both ways of writing a castling move, making and taking it back,
// the rights that fall, legality, and the start-position file.
#include "board/castling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "eval/tables.h"
#include "movegen/history.h"
#include "movegen/move_eval.h"
#include "support/chess960.h"
#include "support/generated.h"
#include "support/output.h"
#include "support/position_checks.h"
#include "support/record.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::chess960_setting;
using testing_support::expect_consistent;
using testing_support::expected_key;
using testing_support::legal_moves;
using testing_support::new_record;
using testing_support::output_of;
using testing_support::record_ptr;
using testing_support::sq;

class Chess960 : public testing_support::record_test {
 protected:
  void SetUp() override { reset_hash_key(sd.get()); }

  // Everything read_fen prints.
  std::string read(const std::string& text) {
    return output_of([&] { read_fen(sd.get(), text.c_str()); });
  }

  // "Kg1 Rf1 -h1": a piece letter (or "-" for empty) and a square, for each named square.
  void expect_board(const std::string& placement) {
    std::istringstream in(placement);
    for (std::string item; in >> item;) {
      static const std::string letters = "PNBRQKpnbrqk";
      const int code = item[0] == '-' ? EMPTY
                                      : piece_code(int(letters.find(item[0]) / 6),
                                                   int(letters.find(item[0]) % 6));
      EXPECT_EQ(sd->pos->board[sq(item.c_str() + 1)], code) << item;
    }
  }

  // The rook square of each right held, "-" for a right not held, by castling index.
  std::string rights_rooks() const {
    std::string text;
    for (int r = 0; r < CASTLING_RIGHTS; ++r) {
      if (!text.empty()) text += ' ';
      if (!(sd->pos->c_flag & (1 << r))) {
        text += '-';
        continue;
      }
      const int s = sd->pos->c_rook[r];
      text += char('a' + file_of(s));
      text += char('8' - row_of(s));
    }
    return text;
  }

  chess960_setting chess960{true};
};

// ---------------------------------------------------------------------------------------
// The castling field

struct field_case {
  const char* fen;
  int c_flag;
  const char* rooks;  // queen side and king side for white, then for black
  const char* printed;
};

TEST_F(Chess960, CastlingFieldInAllThreeForms) {
  const field_case cases[] = {
      // The outermost rook, the rook's file, in any order.
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq -", 15, "f1 h1 f8 h8", ""},
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf -", 15, "f1 h1 f8 h8", ""},
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w fFhH -", 15, "f1 h1 f8 h8", ""},
      // Two rooks on one side: KQkq takes the outer one, a file letter the inner one.
      {"rr2k2r/8/8/8/8/8/8/RR2K2R w KQkq -", 15, "a1 h1 a8 h8", ""},
      {"rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb -", 15, "b1 h1 b8 h8", ""},
      {"r3k1rr/8/8/8/8/8/8/R3K1RR b Gg -", 10, "- g1 - g8", ""},
      {"r3k1rr/8/8/8/8/8/8/R3K1RR w AKga -", 15, "a1 h1 a8 g8", ""},
      // The same rook named twice counts once; letters of no right are ignored.
      {"r3k2r/8/8/8/8/8/8/4K3 w kqh -", 12, "- - a8 h8", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w XKz -", 2, "- h1 - -", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w - -", 0, "- - - -", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w", 0, "- - - -", ""},
      // Rights that cannot stand.
      {"4k3/8/8/8/8/8/8/R3K3 w KQ -", 1, "a1 - - -",
       "info string castling right K dropped: no white rook on the king side of the king\n"},
      {"4k3/8/8/8/8/8/8/r3K2R w Q -", 0, "- - - -",
       "info string castling right Q dropped: no white rook on the queen side of the king\n"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkqB -", 15, "a1 h1 a8 h8",
       "info string castling right B dropped: no white rook on b1\n"},
      {"4k3/8/8/8/8/8/8/R3K2R w E -", 0, "- - - -",
       "info string castling right E dropped: no white rook on e1\n"},
      {"rr2k2r/8/8/8/8/8/8/RR2K2R w QB -", 1, "a1 - - -",
       "info string castling right B dropped: white has a queen-side right already\n"},
      {"r3k2r/8/8/8/8/8/4K3/R6R w KQkq -", 12, "- - a8 h8",
       "info string castling right K dropped: the white king is not on its first rank\n"
       "info string castling right Q dropped: the white king is not on its first rank\n"},
      {"r6r/4k3/8/8/8/8/8/R3K2R w KQkq -", 3, "a1 h1 - -",
       "info string castling right k dropped: the black king is not on its first rank\n"
       "info string castling right q dropped: the black king is not on its first rank\n"},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.fen);
    EXPECT_EQ(read(c.fen), c.printed);
    EXPECT_EQ(sd->pos->chess960, 1);
    EXPECT_EQ(sd->pos->c_flag, c.c_flag);
    EXPECT_EQ(rights_rooks(), c.rooks);
    expect_consistent(sd->pos);
  }
}

// A refused position says only why it is refused, not what its rights would have been.
TEST_F(Chess960, RefusedPositionReportsNoRights) {
  EXPECT_EQ(read("4k3/8/8/8/8/8/8/R3KK2 w KQ -"), "info string invalid position: white has 2 kings\n");
}

// Without the setting the field reads as it always has: only KQkq, only with king and rook
// on their standard squares, and whatever does not fit falls silently.
TEST_F(Chess960, StandardSettingReadsTheFieldAsBefore) {
  chess960_setting standard(false);
  const field_case cases[] = {
      {"rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb -", 10, "- h1 - h8", ""},
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq -", 0, "- - - -", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w HAha -", 0, "- - - -", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 15, "a1 h1 a8 h8", ""},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.fen);
    EXPECT_EQ(read(c.fen), c.printed);
    EXPECT_EQ(sd->pos->chess960, 0);
    EXPECT_EQ(sd->pos->c_flag, c.c_flag);
    EXPECT_EQ(rights_rooks(), c.rooks);
  }
}

TEST_F(Chess960, PrintNamesTheRightsByFile) {
  read("bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq -");
  const std::string out = output_of([&] { print_board(sd->pos); });
  EXPECT_NE(out.find(" B B Q N N R K R\n\n a b c d e f g h \n castling HFhf\n\n"),
            std::string::npos)
      << out;
  read("rr2k2r/8/8/8/8/8/8/RR2K2R w Bk - moves b1b2");
  EXPECT_NE(output_of([&] { print_board(sd->pos); }).find(" castling h\n"), std::string::npos);
  read("r3k2r/8/8/8/8/8/8/R3K2R w - -");
  EXPECT_NE(output_of([&] { print_board(sd->pos); }).find(" castling -\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Notation

TEST_F(Chess960, CastlingIsWrittenAsTheKingTakingItsRook) {
  read("rk5r/8/8/8/8/8/8/RK5R w KQkq -");
  std::set<std::string> castling;
  for (move_t m : legal_moves(sd->pos))
    if (sd->pos->board[move_to(m)] == piece_code(WHITE, ROOK)) castling.insert(m_to_str(m));
  EXPECT_EQ(castling, (std::set<std::string>{"b1a1", "b1h1"}));

  // The standard squares too, under the setting; without it, the king's two steps.
  read("r3k2r/8/8/8/8/8/8/R3K2R b KQkq -");
  std::vector<move_t> moves = legal_moves(sd->pos);
  EXPECT_NE(std::find(moves.begin(), moves.end(), str_to_m("e8h8")), moves.end());
  EXPECT_EQ(std::find(moves.begin(), moves.end(), str_to_m("e8g8")), moves.end());
  chess960_setting standard(false);
  read("r3k2r/8/8/8/8/8/8/R3K2R b KQkq -");
  moves = legal_moves(sd->pos);
  EXPECT_NE(std::find(moves.begin(), moves.end(), str_to_m("e8g8")), moves.end());
  EXPECT_EQ(std::find(moves.begin(), moves.end(), str_to_m("e8h8")), moves.end());
}

struct line_case {
  bool chess960;
  const char* text;
  const char* board;  // squares after the moves, as in expect_board
  const char* printed;
};

TEST_F(Chess960, MovesListReadsCastlingInEitherForm) {
  const char* const refused_g1 =
      "info string illegal move e1g1, ignoring it and the rest of the moves\n";
  const line_case cases[] = {
      {true, "rk5r/8/8/8/8/8/8/RK5R w KQkq - moves b1a1", "Kc1 Rd1 -a1 -b1", ""},
      {true, "rk5r/8/8/8/8/8/8/RK5R w KQkq - moves b1g1 b8a8", "Kg1 Rf1 -h1 kc8 rd8 -a8 -b8", ""},
      {true, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - moves e1g1 e8a8", "Kg1 Rf1 kc8 rd8", ""},
      {true, "6kr/8/8/8/8/8/8/6KR w Kk - moves g1g1 g8h8", "Kg1 Rf1 -h1 kg8 rf8 -h8", ""},
      // One file is an ordinary king move: f1g1 steps, f1h1 castles.
      {true, "r4k1r/8/8/8/8/8/8/R4K1R w KQkq - moves f1g1", "Kg1 Rh1 -f1", ""},
      {true, "r4k1r/8/8/8/8/8/8/R4K1R w KQkq - moves f1h1", "Kg1 Rf1 -h1", ""},
      {true, "rk5r/8/8/8/8/8/8/RK5R w KQkq - moves b1c1", "Kc1 Ra1 -b1 -d1", ""},
      // The castling rook g1 cannot get past f1.
      {true, "4k3/8/8/8/8/8/8/4KRR1 w K - moves e1g1", "Ke1 Rf1 Rg1", refused_g1},
      // The standard setting takes the king taking its rook as well.
      {false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - moves e1h1 e8a8", "Kg1 Rf1 -h1 kc8 rd8 -a8", ""},
      {false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - moves e1g1 e8c8", "Kg1 Rf1 -h1 kc8 rd8 -a8", ""},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.text);
    chess960_setting setting(c.chess960);
    EXPECT_EQ(read(c.text), c.printed);
    expect_board(c.board);
    expect_consistent(sd->pos);
    EXPECT_EQ(sd->key, expected_key(sd->pos));
  }
}

// The start positions of the shipped file, with random games written out in either form
// of castling, replay move for move.
std::vector<std::string> start_positions() {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tools/data/chess960.epd");
  EXPECT_TRUE(in.good()) << "tools/data/chess960.epd not found";
  std::vector<std::string> fens;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string fen, field;
    for (int i = 0; i < 4 && fields >> field; ++i) fen += (i ? " " : "") + field;
    fens.push_back(fen);
  }
  return fens;
}

TEST_F(Chess960, StartPositionFileHoldsAllNineHundredSixty) {
  const std::vector<std::string> fens = start_positions();
  ASSERT_EQ(fens.size(), 960u);
  EXPECT_EQ(fens[518], initial_fen);
  EXPECT_EQ(fens[0], "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq -");
  EXPECT_EQ(fens[959], "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq -");
  EXPECT_EQ(std::set<std::string>(fens.begin(), fens.end()).size(), 960u);
  for (const std::string& fen : fens) {
    SCOPED_TRACE(fen);
    ASSERT_EQ(read(fen), "");
    EXPECT_EQ(sd->pos->c_flag, 15);
    // Black's pieces mirror white's.
    for (int f = 0; f < 8; ++f) EXPECT_EQ(sd->pos->board[f], sd->pos->board[56 + f] | 8);
  }
}

// The start position with only kings and rooks left on the first ranks, where castling
// comes at once: "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq -".
std::string with_open_first_ranks(const std::string& fen) {
  std::string rank = fen.substr(0, 8);
  std::string open;
  int gap = 0;
  for (char c : rank) {
    if (c == 'r' || c == 'k') {
      if (gap) open += char('0' + gap);
      open += c;
      gap = 0;
    } else {
      ++gap;
    }
  }
  if (gap) open += char('0' + gap);
  std::string upper = open;
  for (char& c : upper) c = char(std::toupper(c));
  return open + "/pppppppp/8/8/8/8/PPPPPPPP/" + upper + " w KQkq -";
}

TEST_F(Chess960, RandomGamesReplayFromTheirText) {
  const std::vector<std::string> fens = start_positions();
  ASSERT_FALSE(fens.empty());
  EXPECT_EQ(with_open_first_ranks(fens[959]), "rkr5/pppppppp/8/8/8/8/PPPPPPPP/RKR5 w KQkq -");
  std::mt19937 rng(960);
  int castlings = 0;
  for (int game = 0; game < 40; ++game) {
    const std::string& start = fens[rng() % fens.size()];
    const std::string fen = game % 2 ? start : with_open_first_ranks(start);
    record_ptr walker = new_record();
    read_fen(walker.get(), fen.c_str());
    std::string text = fen + " moves";
    for (int ply = 0; ply < 200; ++ply) {
      const std::vector<move_t> legal = legal_moves(walker->pos);
      if (legal.empty()) break;
      // Castling whenever it is there, so that lines hold plenty of it.
      move_t m = legal[rng() % legal.size()];
      castling_squares_t cs;
      for (move_t c : legal)
        if (castling_squares(walker->pos, c, &cs)) m = c;
      std::string word = m_to_str(m);
      if (castling_squares(walker->pos, m, &cs)) {
        castlings += 1;
        const int distance = std::abs(file_of(cs.king_to) - file_of(cs.king_from));
        // The other form names the king's destination, where that is no single step.
        if (distance != 1 && rng() % 2) {
          word = m_to_str(make_move_code(cs.king_from, cs.king_to));
        }
      }
      text += ' ' + word;
      make_move_rev(walker.get(), m);
    }
    ASSERT_EQ(read(text), "") << text;
    EXPECT_EQ(sd->key, walker->key) << text;
    EXPECT_EQ(std::memcmp(sd->pos, walker->pos, sizeof(position_t)), 0) << text;
  }
  EXPECT_GT(castlings, 50);
}

// ---------------------------------------------------------------------------------------
// Making castling moves and the rights that fall

struct castling_case {
  const char* fen;
  const char* move;
  const char* king_to;
  const char* rook_from;
  const char* rook_to;
  int c_flag;
};

TEST_F(Chess960, MakeAndUndoCastling) {
  const castling_case cases[] = {
      {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq -", "b1a1", "c1", "a1", "d1", 12},
      {"r5kr/pppppppp/8/8/8/8/PPPPPPPP/R5KR w KQkq -", "g1h1", "g1", "h1", "f1", 12},    // king stays
      {"2rk1r2/pppppppp/8/8/8/8/PPPPPPPP/2RK1R2 w KQkq -", "d1c1", "c1", "c1", "d1", 12},  // they swap
      {"2rk1r2/pppppppp/8/8/8/8/PPPPPPPP/2RK1R2 w KQkq -", "d1f1", "g1", "f1", "f1", 12},  // rook stays
      {"r4kr1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 b KQkq -", "f8g8", "g8", "g8", "f8", 3},
      {"r4kr1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 b KQkq -", "f8a8", "c8", "a8", "d8", 3},
      {"rkr5/pppppppp/8/8/8/8/PPPPPPPP/RKR5 w KQkq -", "b1c1", "g1", "c1", "f1", 12},    // king over its rook
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -", "e1h1", "g1", "h1", "f1", 12},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq -", "e8a8", "c8", "a8", "d8", 3},
  };
  for (const castling_case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    read(c.fen);
    const position_t before = *sd->pos;
    const u64 key = sd->key;
    const int side = before.side;
    const int king = piece_code(side, KING);
    const move_t m = str_to_m(c.move);
    ASSERT_NE(is_pseudo_legal(sd->pos, m), 0);
    ASSERT_EQ(legal_move(sd->pos, m), 1);
    make_move(sd.get(), m);

    const position_t* p = sd->pos;
    EXPECT_EQ(p->board[sq(c.king_to)], king);
    EXPECT_EQ(p->board[sq(c.rook_to)], piece_code(side, ROOK));
    const int king_from = before.k_sq[side];
    const u64 landed = bit(sq(c.king_to)) | bit(sq(c.rook_to));
    for (u64 left = (bit(king_from) | bit(sq(c.rook_from))) & ~landed; left; left &= left - 1)
      EXPECT_EQ(p->board[__builtin_ctzll(left)], EMPTY);
    EXPECT_EQ(p->k_sq[side], sq(c.king_to));
    EXPECT_EQ(p->c_flag, c.c_flag);
    EXPECT_EQ(p->fifty_cnt, 1);
    EXPECT_EQ(p->move, m);
    expect_consistent(p);
    EXPECT_EQ(sd->key, expected_key(p));
    EXPECT_EQ(p->pawn_key, position_pawn_key(p));
    // As in standard castling, a flat bonus stands for the rook's table change.
    const int sign = side == WHITE ? 1 : -1;
    EXPECT_EQ(p->score_mid, i16(before.score_mid +
                                sign * (pst_mid[king][sq(c.king_to)] - pst_mid[king][king_from] + 20)));
    EXPECT_EQ(p->score_end,
              i16(before.score_end + sign * (pst_end[king][sq(c.king_to)] - pst_end[king][king_from])));

    undo_move(sd.get());
    EXPECT_EQ(sd->key, key);
    EXPECT_EQ(std::memcmp(&before, sd->pos, sizeof before), 0);
  }
}

struct right_case {
  const char* fen;
  const char* move;
  int c_flag;
};

TEST_F(Chess960, RightsFallWithTheirRookOrKing) {
  const right_case cases[] = {
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq -", "b1b5", 14},
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq -", "g1g4", 13},
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq -", "b1b8", 10},  // and takes black's with it
      {"1r2k1r1/8/8/8/2B5/8/8/1R2K1R1 w KQkq -", "c4g8", 7},
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq -", "e1d1", 12},
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 b KQkq -", "e8f8", 3},
      // Only the castling rook counts: the outer one of X-FEN's inner right may move.
      {"rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb -", "a1a5", 15},
      {"rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb -", "b1b5", 14},
      {"rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb -", "b1b8", 10},
  };
  for (const right_case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    read(c.fen);
    const move_t m = str_to_m(c.move);
    ASSERT_EQ(legal_move(sd->pos, m), 1);
    make_move(sd.get(), m);
    EXPECT_EQ(sd->pos->c_flag, c.c_flag);
    EXPECT_EQ(sd->key, expected_key(sd->pos));
  }
}

// ---------------------------------------------------------------------------------------
// Legality

struct legality_case {
  const char* fen;
  const char* move;
  int legal;
};

TEST_F(Chess960, CastlingLegality) {
  const legality_case cases[] = {
      // out of check
      {"1r2k3/8/8/8/8/8/8/RK5R w KQ -", "b1a1", 0},
      {"1r2k3/8/8/8/8/8/8/RK5R w KQ -", "b1h1", 0},
      // through an attacked square, by a rook and by a pawn
      {"4k3/4r3/8/8/8/8/8/RK5R w KQ -", "b1h1", 0},
      {"4k3/4r3/8/8/8/8/8/RK5R w KQ -", "b1a1", 1},
      {"4k3/8/8/8/8/8/3p4/RK5R w KQ -", "b1h1", 0},
      {"4k3/8/8/8/8/8/3p4/RK5R w KQ -", "b1a1", 0},
      // onto an attacked square
      {"5k2/8/8/8/8/8/7b/R4K1R w KQ -", "f1h1", 0},
      {"5k2/8/8/8/8/8/7b/R4K1R w KQ -", "f1a1", 1},
      // the squares only the rook crosses or lands on may be attacked
      {"4k3/8/8/8/8/8/5n2/RK5R w KQ -", "b1a1", 1},
      {"4k3/8/8/8/8/8/5n2/RK5R w KQ -", "b1h1", 0},
      {"4k3/8/8/8/4b3/8/8/1RK4R w KQ -", "c1b1", 1},
      // the rook shielded the king's destination, or the king's own square, from a1
      {"4k3/8/8/8/8/8/8/qR1K3R w KQ -", "d1b1", 0},
      {"4k3/8/8/8/8/8/8/qR1K3R w KQ -", "d1h1", 1},
      {"4k3/8/8/8/8/8/8/qRK4R w KQ -", "c1b1", 0},
      // an enemy rook beyond the castling rook that stays
      {"4k3/8/8/8/8/8/8/1R1K1R1r w KQ -", "d1f1", 0},
      {"4k3/8/8/8/8/8/8/1R1K1R1r w KQ -", "d1b1", 1},
      // black
      {"rk5r/8/8/8/8/8/8/4K1R1 b kq -", "b8h8", 0},
      {"rk5r/8/8/8/8/8/8/4K1R1 b kq -", "b8a8", 1},
  };
  for (const legality_case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    read(c.fen);
    const move_t m = str_to_m(c.move);
    ASSERT_NE(is_pseudo_legal(sd->pos, m), 0);
    EXPECT_EQ(legal_move(sd->pos, m), c.legal);
  }
}

struct pseudo_case {
  bool chess960;
  const char* fen;
  const char* move;
  int accepted;
};

// A castling move from the table or a killer slot must fit the position it is tried in.
TEST_F(Chess960, CastlingFromElsewhereIsVerified) {
  const char* const open = "rk5r/8/8/8/8/8/8/RK5R w KQkq -";
  const char* const standard = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -";
  const pseudo_case cases[] = {
      {true, open, "b1a1", 1},
      {true, open, "b1h1", 1},
      {true, open, "b1a1q", 0},  // a promotion field makes it another move
      {true, open, "a1b1", 0},   // the rook does not take its king
      {true, "rk5r/8/8/8/8/8/8/RK5R w Kkq -", "b1a1", 0},
      {true, "rk5r/8/8/8/8/8/8/RK5R b KQkq -", "b1a1", 0},
      {true, "rk5r/8/8/8/8/8/8/RK5R b KQkq -", "b8a8", 1},
      // a piece on a square king or rook crosses or lands on
      {true, "rk5r/8/8/8/8/8/8/RK2N2R w KQkq -", "b1h1", 0},
      {true, "rk5r/8/8/8/8/8/8/RK2N2R w KQkq -", "b1a1", 1},
      {true, "rk5r/8/8/8/8/8/8/RK1n3R w KQkq -", "b1a1", 0},
      {true, "4k3/8/8/8/8/8/8/4KRR1 w K -", "e1g1", 0},
      // only the castling rook: not the outer one when X-FEN named the inner
      {true, "rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb -", "e1a1", 0},
      {true, "rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb -", "e1b1", 1},
      // each position has one form
      {true, standard, "e1h1", 1},
      {true, standard, "e1a1", 1},
      {true, standard, "e1g1", 0},
      {true, standard, "e1c1", 0},
      {false, standard, "e1g1", 1},
      {false, standard, "e1c1", 1},
      {false, standard, "e1h1", 0},
      {false, standard, "e1a1", 0},
  };
  for (const pseudo_case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    chess960_setting setting(c.chess960);
    read(c.fen);
    EXPECT_EQ(is_pseudo_legal(sd->pos, str_to_m(c.move)) != 0, c.accepted != 0);
    EXPECT_EQ(is_pseudo_legal(sd->pos, str_to_m(c.move) | QUIET_FLAG) != 0, c.accepted != 0);
  }
}

// The king taking its own rook is a quiet move for ordering, history and pruning alike.
TEST_F(Chess960, CastlingIsQuietAndExchangesNothing) {
  read("rk5r/8/8/8/8/8/8/RK5R w KQkq -");
  const move_t m = str_to_m("b1h1");
  EXPECT_EQ(move_is_quiet(sd->pos, m), 1);
  EXPECT_EQ(move_is_quiet(sd->pos, str_to_m("b1a1")), 1);
  EXPECT_EQ(SEE(sd->pos, m, 0), 0);
  EXPECT_EQ(SEE(sd->pos, m, 1), 0);
  move_t entries[] = {m};
  node_threats_t threats{};
  eval_all_moves(sd.get(), entries, 1, 0, &threats);
  EXPECT_TRUE(entries[0] & QUIET_FLAG);
}

}  // namespace
}  // namespace orvane
