// The command loop and the start-up order of the constant tables.
#pragma once

namespace orvane {

// Fills every constant table, in the order later tables depend on earlier ones.
void init_tables();

// Reads commands from standard input until "quit" or the end of the input; returns the
// exit code. A first argument "bench" runs the bench with the arguments after it
// instead, and returns.
int uci(int argc = 0, char** argv = nullptr);

}  // namespace orvane
