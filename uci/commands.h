// The commands of the loop that set up the game or run synchronously: "position" and the
// developer's "perft", "bench" and "eval". Each takes the text after its command word.
#pragma once

namespace orvane {

// "position startpos|fen <fen> [moves <move> ...]": the game record of the next search.
void set_position(const char* text);
// "perft <depth>".
void perft_command(const char* text);
// "bench [depth [positions [threads]]]". Prints the time taken and, as the last line,
// "bench: <nodes> nodes <nps> nps".
void bench_command(const char* text);
// "eval": the static evaluation of the game position, term by term.
void eval_command();

}  // namespace orvane
