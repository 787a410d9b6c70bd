// How far a long job has come, for someone at a terminal: one line on
// standard output, redrawn in place, with what is being done, the percent,
// the bytes and the time left. When standard output is not a terminal
// nothing of it is printed, so that pipes and files get exactly the
// programs' usual output.
#pragma once

#include <cstdint>
#include <string>

// Whether standard output is a terminal, so that a progress line is drawn.
bool progress_at_terminal();

// Starts a line for a job of total bytes; "what" says what is being done
// ("Image 9 into blocks 3 4"). Nothing when standard output is no terminal.
void start_progress(const std::string& what, uint64_t total);

// Redraws the line when done has moved on by a visible step or a tenth of a
// second has passed; cheap enough to call for every word.
void show_progress(uint64_t done);

// The job is over: the line is drawn at 100% and ended.
void finish_progress();

// A failure ends the job: the line, as far as it got, is ended so that the
// failure's message starts on a line of its own (after Ctrl-C the
// terminal's "^C" stays on the progress line). True when a line was ended.
bool break_progress();

// Other output is about to come in the middle of the job: the line is wiped,
// and the next show_progress draws it again (bmor --restore's line per
// block).
void clear_progress();
