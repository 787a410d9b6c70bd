// Command lines and replies typed at a terminal: line editing, history kept
// between runs, and Tab completion. Used only when a person is at a
// terminal; lines from a pipe or a file are read as bytes, without it.
#pragma once

#include <string>

// True when shell_input is standard input, both standard input and
// standard output are terminals, and the editor could be set up (the
// first call that finds a terminal sets it up and loads the history).
bool reading_from_terminal();

// Results of read_terminal_line.
constexpr int terminal_line_read = 1;
constexpr int terminal_line_discarded = 0;  // Ctrl-C: the line was dropped
constexpr int terminal_input_ended = -1;    // Ctrl-D on an empty line, or the terminal is gone

// Only after reading_from_terminal() has said true: shows prompt and lets the user edit one line; line gets it without its
// line end. remember adds a line that is not empty to the history (and its
// file). Standard output is flushed first. At the end of input a line end
// is printed, so that whatever the terminal shows next starts on a line of
// its own.
int read_terminal_line(const char* prompt, bool remember, std::string& line);
