// The command loop and the start-up order of the constant tables.
#pragma once

namespace orvane {

// Fills every constant table, in the order later tables depend on earlier ones.
void init_tables();

// Reads commands from standard input until "quit"; returns the exit code.
int uci();

int starts_with(const char* text, const char* prefix);

}  // namespace orvane
