// The position record, set-up from FEN, and the queries on it: checks, pins, legality,
// static exchange evaluation and the material predicates.
#pragma once

#include "board/types.h"

namespace orvane {

struct search_data_t;

// One node of a game or search line. Copied whole on every move, so keep it compact:
// nothing here that is not needed to play on from this node.
struct position_t {
  u8 side;
  u8 ep_square;       // square passed over by the last double push, else NO_SQUARE
  u8 c_flag;          // castling rights
  u8 in_check;
  u8 opp_pins_valid;  // pinned[side ^ 1] / pinners[side] are filled (lazily, by SEE)
  u8 fifty_cnt;       // plies since the last capture or pawn move
  u8 phase;           // 0 with all pieces on the board, growing as they leave
  u8 k_sq[2];
  u8 chess960;        // castling is written as the king taking its own rook
  i16 score_mid;      // piece-square sums, white minus black
  i16 score_end;
  i16 static_eval;
  u64 pawn_key;       // pawns and kings only
  // Each colour's pieces other than pawns, king included: the low halves of their Zobrist
  // keys, which is all the tables keyed by them read (half the copy of full keys).
  u32 non_pawn_key[2];
  u64 occ[2];
  u64 piece_occ[5];   // pawn..queen of both colours; kings live in k_sq
  u64 pinned[2];      // pinned[c]: pieces of c pinned against c's king
  u64 pinners[2];     // pinners[c]: sliders of c pinning an enemy piece
  move_t move;        // the move that led here, 0 after a null move or at a set-up root
  u8 board[64];
  u8 c_rook[4];       // start square of each right's rook, by castling_index
};

extern const char* const initial_fen;

// Set-up: reads the FEN (and any "moves" list after it) into the record's first slot,
// the halfmove clock into fifty_cnt (0 when missing), and gives 1 with the FEN's move
// number in *fullmove (1 when missing) when fullmove is not null. A FEN that cannot
// describe a playable position, or whose fields are not what they must be, leaves the
// record unchanged, says why on one "info string" line and gives 0. A bad token in the
// moves list ends the list there.
int read_fen(search_data_t* sd, const char* text, int* fullmove = nullptr);
// Plays the moves listed after the word "moves", if the text has it, onto the record's
// game line, up to the first one that is not legal where it stands.
void play_moves(search_data_t* sd, const char* text);
// The position alone, as read_fen sets up the record's first slot (board, side, castling,
// en passant, halfmove clock, phase, piece-square sums, checks, pins, pawn key), for tools
// that handle many positions without a search record: read_fen clears a whole record
// first. Only the FEN's fields are read. 1 on success, with the move number in *fullmove
// when it is not null; 0, with *pos no position, when read_fen would refuse the FEN.
int parse_position(position_t* pos, const char* text, int* fullmove = nullptr);
// The legal move that the whole text names in coordinate notation ("e2e4", "e7e8q"), or 0.
move_t legal_move_named(const position_t* pos, const char* text);

// Checks, pins and legality.
void pins_and_attacks_to(const position_t* pos, int sq, int pinning_colour, int pinned_colour,
                         u64* pinned, u64* pinners, u64* diagonal_reach, u64* straight_reach);
void set_pins_and_checks(position_t* pos);
int attacked(const position_t* pos, int sq);
// Every square that a piece of colour attacks on the board as it stands (own pieces'
// squares included: a defended piece counts as attacked).
u64 attacked_squares(const position_t* pos, int colour);
int attacked_after_move(const position_t* pos, int sq, move_t move);
int is_pseudo_legal(const position_t* pos, move_t move);
int legal_move(const position_t* pos, move_t move);

// Static exchange evaluation and material predicates.
int SEE(position_t* pos, move_t move, int quick);
// Three men, one of them a knight or bishop: the search's quick test, which leaves the
// rarer dead positions to the evaluation.
int insufficient_material(const position_t* pos);
// The rules that end a game without a mate: plies without a capture or pawn move, and
// occurrences of one position.
constexpr int FIFTY_MOVE_PLIES = 100;
constexpr int REPETITIONS_FOR_DRAW = 3;
// The dead positions the rules of a game end at once: no pawns, rooks or queens, and either
// a single knight, or bishops (any number, either side) all on squares of one colour, bare
// kings among them.
bool dead_position(const position_t* pos);
int non_pawn_material(const position_t* pos);

}  // namespace orvane
