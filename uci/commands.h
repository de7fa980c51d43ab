// The commands of the loop that set up the game or run synchronously: "position", the
// developer's "print", "bench" and "eval", and the testers' "genfens". Each takes the text
// after its command word.
#pragma once

namespace orvane {

// "position startpos|fen <fen> [moves <move> ...]": the game record of the next search.
void set_position(const char* text);
// "ucinewgame" has set up the start position.
void note_new_game();
// "go" after a refused "position": the game record still holds the game before it, so
// nothing is searched or counted; prints why and is true (the caller gives the answer a
// search owes). False, printing nothing, while the last position was set up.
bool go_without_position(bool count);
// The move number of the game position, from the FEN it was set up from and the moves
// played since.
int game_fullmove();
// "print": the board, then "Fen: <fen>" and "Side to move: white|black".
void print_command();

// "bench [depth [positions [threads]]]". Prints the time taken and, as the last line,
// "bench: <nodes> nodes <nps> nps".
void bench_command(const char* text);
// "eval": the static evaluation of the game position, term by term.
void eval_command();

// "genfens <count> seed <seed> book <None|file> [plies <n>]": prints count lines "info
// string genfens <fen>" from generate_fens, n random plies after each start when "plies"
// says (0 to 40). The words after the count are name-value pairs; the book is the one
// word after "book"; pairs of other names (a tester's extra words) are passed over with a
// note.
void genfens_command(const char* text);

}  // namespace orvane
