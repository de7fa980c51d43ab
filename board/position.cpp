// Position set-up from FEN text and the "moves" list of a UCI "position" command.
//
// The text comes from a GUI or a person typing, so it is read defensively: a field that
// is missing takes its neutral value, castling rights and an en-passant square that do
// not fit the board are dropped, and nothing outside the board is ever written. A field
// that cannot mean what it must (a board that is not eight ranks of eight squares, a side
// other than w or b, a counter that is not a number), or a position the rest of the
// engine could not play (it assumes one king per side and a side to move that is not
// already winning the king), is refused as a whole, with the fault named: a GUI that
// sent it shows the message, and a guess at what was meant would be a game of another.
#include <cstdio>
#include <cstring>

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "eval/tables.h"
#include "movegen/gen.h"
#include "search/records.h"

namespace orvane {

const char* const initial_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

namespace {

// Placement, side to move, castling, en passant, the halfmove clock and the move number.
constexpr int FEN_FIELDS = 6;
// The record's counter holds no more; a longer run of reversible plies is drawn all the same.
constexpr int FIFTY_CNT_LIMIT = 255;
// Move numbers beyond any game are held here, so that the FEN written back stays short.
constexpr int FULLMOVE_LIMIT = 100000;

struct text_span_t {
  const char* begin;
  int length;
};

inline bool _is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next whitespace-separated token at or after *at, before end; false when none is left.
bool _next_token(const char** at, const char* end, text_span_t* token) {
  const char* p = *at;
  while (p < end && _is_space(*p)) ++p;
  if (p >= end) return false;
  const char* start = p;
  while (p < end && !_is_space(*p)) ++p;
  token->begin = start;
  token->length = int(p - start);
  *at = p;
  return true;
}

// The set-up placement: board, occupancy and king square; keys and scores are computed
// once the whole position is known.
void set_piece(position_t* pos, int code, int sq) {
  pos->board[sq] = u8(code);
  pos->occ[colour_of(code)] |= bit(sq);
  if (type_of(code) == KING)
    pos->k_sq[colour_of(code)] = u8(sq);
  else
    pos->piece_occ[type_of(code)] |= bit(sq);
}

int _piece_code_of_letter(char c) {
  static constexpr char letters[] = "PNBRQKpnbrqk";
  for (int i = 0; i < 12; ++i)
    if (letters[i] == c) return piece_code(i / 6, i % 6);
  return EMPTY;
}

// A character of the text as a message shows it: itself when printable, else its code.
void _describe_char(char c, char out[8]) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u > ' ' && u < 127)
    std::snprintf(out, 8, "'%c'", c);
  else
    std::snprintf(out, 8, "0x%02x", u);
}

// Places the pieces of the placement field and counts in kings[] the kings of each colour.
// Returns why the field is no board of eight ranks of eight squares, or nullptr; nothing
// is placed off the board whatever the text holds.
const char* _read_board(position_t* pos, text_span_t field, int kings[2], char* reason,
                        int reason_size) {
  int rank = 0;   // 0 = the eighth rank, as the field starts
  int width = 0;  // squares of the current rank so far
  for (int i = 0; i < field.length; ++i) {
    const char c = field.begin[i];
    if (c == '/') {
      if (width != 8) break;
      ++rank;
      width = 0;
      if (rank == 8) {
        std::snprintf(reason, std::size_t(reason_size), "the board has more than 8 ranks");
        return reason;
      }
      continue;
    }
    if (c >= '1' && c <= '9') {
      width += c - '0';
      if (width > 8) break;
      continue;
    }
    const int code = _piece_code_of_letter(c);
    if (code == EMPTY) {
      char shown[8];
      _describe_char(c, shown);
      std::snprintf(reason, std::size_t(reason_size), "%s on the board is no piece letter",
                    shown);
      return reason;
    }
    if (width == 8) {
      ++width;
      break;
    }
    set_piece(pos, code, rank * 8 + width);
    if (type_of(code) == KING) kings[colour_of(code)] += 1;
    ++width;
  }
  if (width != 8) {
    std::snprintf(reason, std::size_t(reason_size), "rank %d has %s 8 squares", 8 - rank,
                  width > 8 ? "more than" : "fewer than");
    return reason;
  }
  if (rank != 7) {
    std::snprintf(reason, std::size_t(reason_size), "the board has %d ranks, not 8", rank + 1);
    return reason;
  }
  return nullptr;
}

// A counter field's value, held to [low, high]; -1 when the field is not a number.
int _read_counter(text_span_t field, int low, int high) {
  long long v = 0;
  for (int i = 0; i < field.length; ++i) {
    const char c = field.begin[i];
    if (c < '0' || c > '9') return -1;
    if (v <= high) v = v * 10 + (c - '0');  // past high the value no longer matters
  }
  return int(v < low ? low : v > high ? high : v);
}

// The square a pawn of the side not to move has just passed over, or NO_SQUARE. Anything
// else would feed the key tables a wild index, or let an en-passant capture remove a
// piece that is not the pawn that moved.
int _read_ep_square(const position_t* pos, text_span_t field) {
  if (field.length != 2) return NO_SQUARE;
  const char file = field.begin[0];
  const char rank = field.begin[1];
  if (file < 'a' || file > 'h') return NO_SQUARE;
  if (rank != (pos->side == WHITE ? '6' : '3')) return NO_SQUARE;
  const int sq = (file - 'a') + 8 * ('8' - rank);
  const int pushed = sq ^ 8;
  if (pos->board[sq] != EMPTY || pos->board[pushed] != piece_code(pos->side ^ 1, PAWN))
    return NO_SQUARE;
  return sq;
}

// Fills *pos from the FEN fields in [text, end) and *fullmove with the move number (1 when
// the field is missing); returns the reason it cannot be played, or nullptr. The reason
// text lives in a buffer of the calling thread. The castling rights that had to be
// dropped go to drops, their number to *drop_count.
const char* _parse_fen(position_t* pos, const char* text, const char* end, int* fullmove,
                       castling_drop_t drops[MAX_CASTLING_DROPS], int* drop_count) {
  thread_local char reason[80];
  std::memset(static_cast<void*>(pos), 0, sizeof(position_t));
  std::memset(pos->board, EMPTY, sizeof(pos->board));
  pos->k_sq[WHITE] = NO_SQUARE;
  pos->k_sq[BLACK] = NO_SQUARE;
  pos->ep_square = NO_SQUARE;
  *fullmove = 1;
  *drop_count = 0;

  text_span_t fields[FEN_FIELDS] = {};
  int found = 0;
  const char* at = text;
  while (found < FEN_FIELDS && _next_token(&at, end, &fields[found])) ++found;

  if (found == 0) return "the position is empty";
  int kings[2] = {0, 0};
  const char* board_fault = _read_board(pos, fields[0], kings, reason, int(sizeof reason));
  if (board_fault != nullptr) return board_fault;

  if (found > 1) {
    const text_span_t side = fields[1];
    if (side.length != 1 || (side.begin[0] != 'w' && side.begin[0] != 'b')) {
      std::snprintf(reason, sizeof reason, "the side to move is %.*s, not w or b",
                    side.length > 8 ? 8 : side.length, side.begin);
      return reason;
    }
    pos->side = u8(side.begin[0] == 'w' ? WHITE : BLACK);
  }
  if (found > 4) {
    const int fifty = _read_counter(fields[4], 0, FIFTY_CNT_LIMIT);
    const int number = found > 5 ? _read_counter(fields[5], 1, FULLMOVE_LIMIT) : 1;
    const text_span_t bad = fifty < 0 ? fields[4] : fields[5];
    if (fifty < 0 || number < 0) {
      std::snprintf(reason, sizeof reason, "the %s %.*s is not a number",
                    fifty < 0 ? "halfmove clock" : "move number", bad.length > 8 ? 8 : bad.length,
                    bad.begin);
      return reason;
    }
    pos->fifty_cnt = u8(fifty);
    *fullmove = number;
  }
  // Read even when missing: the reading also fixes the form of castling moves.
  const text_span_t castling = found > 2 ? fields[2] : text_span_t{"", 0};
  *drop_count = read_castling_field(pos, castling.begin, castling.length, drops);
  if (found > 3) pos->ep_square = u8(_read_ep_square(pos, fields[3]));

  for (int colour = WHITE; colour <= BLACK; ++colour) {
    if (kings[colour] != 1) {
      std::snprintf(reason, sizeof reason, "%s has %d kings", colour == WHITE ? "white" : "black",
                    kings[colour]);
      return reason;
    }
  }

  // A pawn there could never have got there, and has no square to move to.
  constexpr u64 back_ranks = 0xff000000000000ffULL;
  if (pos->piece_occ[PAWN] & back_ranks) return "a pawn stands on the first or last rank";

  // The side to move could take the king: no line from here is a game of chess.
  position_t other = *pos;
  other.side ^= 1;
  set_pins_and_checks(&other);
  if (other.in_check) return "the side not to move is in check";
  return nullptr;
}

// A whole position from the FEN fields in [text, end): the board and flags, then what
// follows from them. Returns the reason it cannot be played, or nullptr; the castling
// rights that had to be dropped go to drops, their number to *drop_count.
const char* _set_up(position_t* pos, const char* text, const char* end, int* fullmove,
                    castling_drop_t drops[MAX_CASTLING_DROPS], int* drop_count) {
  const char* reason = _parse_fen(pos, text, end, fullmove, drops, drop_count);
  if (reason != nullptr) return reason;
  set_phase(pos);
  reevaluate_position(pos);
  set_pins_and_checks(pos);
  pos->pawn_key = position_pawn_key(pos);
  pos->non_pawn_key[WHITE] = position_non_pawn_key(pos, WHITE);
  pos->non_pawn_key[BLACK] = position_non_pawn_key(pos, BLACK);
  return nullptr;
}

// The legal move of the current position that the token names, or 0. Castling may come in
// either form: the king taking its own rook, or the king's move to its castled square.
move_t _legal_move_named(const position_t* pos, text_span_t token) {
  if (token.length != 4 && token.length != 5) return 0;
  const char* t = token.begin;
  for (int i = 0; i < 4; i += 2) {
    if (t[i] < 'a' || t[i] > 'h' || t[i + 1] < '1' || t[i + 1] > '8') return 0;
  }
  // GUIs and people write the promotion piece in either case.
  if (token.length == 5 && std::strchr("nbrqNBRQ", t[4]) == nullptr) return 0;

  char text[6] = {};
  std::memcpy(text, t, std::size_t(token.length));
  if (text[4] >= 'A' && text[4] <= 'Z') text[4] = char(text[4] - 'A' + 'a');
  const move_t wanted = str_to_m(text);
  const move_t castling =
      move_promotion(wanted) ? 0 : castling_move_named(pos, move_from(wanted), move_to(wanted));

  move_t moves[MAX_MOVES];
  const int count = legal_moves(pos, moves);
  for (int i = 0; i < count; ++i) {
    if (same_move(moves[i], wanted) || (castling && same_move(moves[i], castling))) return moves[i];
  }
  return 0;
}

}  // namespace

int read_fen(search_data_t* sd, const char* text, int* fullmove) {
  if (text == nullptr) text = "";
  const char* list = std::strstr(text, "moves");
  const char* fen_end = list != nullptr ? list : text + std::strlen(text);

  position_t parsed;
  castling_drop_t drops[MAX_CASTLING_DROPS];
  int drop_count = 0;
  int number = 1;
  const char* reason = _set_up(&parsed, text, fen_end, &number, drops, &drop_count);
  if (reason != nullptr) {
    std::printf("info string invalid position: %s\n", reason);
    return 0;
  }
  for (int i = 0; i < drop_count; ++i)
    std::printf("info string castling right %c dropped: %s\n", drops[i].letter, drops[i].reason);

  reset_search_data(sd);
  position_cpy(sd->pos, &parsed);
  sd->key = shared_z_keys.base ^ position_key(sd->pos);
  sd->key_history[0] = sd->key;
  nnue_mark_root(sd);
  play_moves(sd, text);
  if (fullmove != nullptr) *fullmove = number;
  return 1;
}

move_t legal_move_named(const position_t* pos, const char* text) {
  return _legal_move_named(pos, text_span_t{text, int(std::strlen(text))});
}

void play_moves(search_data_t* sd, const char* text) {
  const char* list = std::strstr(text, "moves");
  if (list == nullptr) return;
  const char* at = list + std::strlen("moves");
  const char* end = at + std::strlen(at);
  text_span_t token;
  while (_next_token(&at, end, &token)) {
    const move_t move = _legal_move_named(sd->pos, token);
    if (move == 0) {
      std::printf("info string illegal move %.*s, ignoring it and the rest of the moves\n",
                  token.length, token.begin);
      return;
    }
    make_move_rev(sd, move);
  }
}

int parse_position(position_t* pos, const char* text, int* fullmove) {
  if (text == nullptr) text = "";
  castling_drop_t drops[MAX_CASTLING_DROPS];
  int drop_count = 0;
  int number = 1;
  if (_set_up(pos, text, text + std::strlen(text), &number, drops, &drop_count) != nullptr)
    return 0;
  if (fullmove != nullptr) *fullmove = number;
  return 1;
}

}  // namespace orvane
