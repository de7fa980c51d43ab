// The engine's options: one table drives the "uci" reply, "setoption" and the echo lines.
#pragma once

namespace orvane {

// The "option" lines of the "uci" reply, in the table's order.
void print_options();

// "spsa": one line per tunable search constant of a tuning build, as OpenBench's SPSA form
// takes them: "<name>, int, <value>, <min>, <max>, <final step>, <final rate>".
void print_spsa_input();
// "setoption" with the text after the command word: "name <name> [value <value>]".
void set_option(char* text);

// Applies an option by its name, as "setoption" does.
void apply_option(const char* name, const char* value);

// Every option's default, at start-up, through the same handlers. Only the options that
// size the tables (Threads, Hash) print their echo lines then.
void apply_default_options();

}  // namespace orvane
