// "perft <depth>" and "go perft <depth>": leaf counts of the game position, counted on a
// thread of their own as a search is, so that the command loop still answers "isready",
// "stop" and "quit" meanwhile.
#pragma once

namespace orvane {

// Starts the count the text asks for ("<depth>") and returns at once, or refuses the depth
// with a line of its own. With divide set ("go perft") the count is given by root move:
// "e2e4: 20" in the order of the move texts, then a blank line, "Nodes searched: <total>"
// and a blank line; else one line "perft(<depth>)=<total>, time: ..., nps: ...". The count
// plays its moves on the game record: nothing else may touch it until the count is over.
void start_perft(const char* text, bool divide);
// Ends a running count early: it prints what it has counted, marked as stopped (for a
// divided count the root moves finished, and a total of all that was counted). Returns
// once it has printed.
void stop_perft();
// Whether a count has been started and has not yet printed its result.
bool perft_running();

}  // namespace orvane
