// The engine's standard output, and the Debug Log File option that copies the dialogue.
//
// Every part of the engine prints through stdio's stdout, from the command thread and from
// the search threads. install_output() puts a stream of our own in stdout's place: it
// writes to file descriptor 1 exactly what it is given, unbuffered as before, and while a
// log is open also appends each whole line to the log, marked "<< ". So no printing call
// anywhere needs to know about the log.
#pragma once

namespace orvane {

// Once, before anything is printed.
void install_output();

// Opens path for appending and logs every line in and out from now on; an empty path
// switches logging off. Returns false, with logging off, when the file cannot be opened.
bool set_debug_log(const char* path);

// A line read from the interface, without its line end: logged as ">> <line>".
void log_input_line(const char* line);

// While paused, nothing is logged; output still reaches file descriptor 1. For output
// that is not meant for the interface (a library's chatter while it is silenced) and for a
// forked child, which must not write into the parent's log.
void pause_output_log(bool paused);

}  // namespace orvane
