// Messages that report a refused or failed step: printed on standard output
// like every other message, and noted, so that twk can end with status 1
// when any command of its session failed.
#pragma once

// printf to standard output, and the note that a failure was reported.
void print_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether any failure has been printed since the program started.
bool failure_reported();
