// The engine's options: one table drives the "uci" reply, "setoption" and the echo lines.
#pragma once

namespace orvane {

// The "option" lines of the "uci" reply, in the table's order.
void print_options();

// "setoption" with the text after the command word: "name <name> [value <value>]".
void set_option(char* text);

// Applies an option by its name, as "setoption" does; the defaults at start-up come
// through here too, echo lines included.
void apply_option(const char* name, const char* value);

}  // namespace orvane
