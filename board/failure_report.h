// Messages that report a refused or failed step: printed on standard output
// like every other message, and noted, so that twk can end with status 1
// when any command of its session failed.
#pragma once

// printf to standard output, and the note that a failure was reported.
void print_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The note alone, for a failure told on standard error.
void note_failure();

// Whether any failure has been printed since the program started.
bool failure_reported();

// One line on standard error that says why a file failed: "PROGRAM: PATH:
// REASON". Standard output is written out first, so that on a console the
// line follows the message it explains.
void report_file_problem(const char* path, const char* reason);
