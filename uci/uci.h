// The command loop and the start-up order of the constant tables.
#pragma once

namespace orvane {

// Fills every constant table, in the order later tables depend on earlier ones.
void init_tables();

// Reads commands from standard input until "quit" or the end of the input; returns the
// exit code. With arguments, each is a line of input instead, and the engine ends after
// the last one once a search they started has answered; a first argument "bench" with only
// numbers after it runs the bench with those numbers.
int uci(int argc = 0, char** argv = nullptr);

}  // namespace orvane
