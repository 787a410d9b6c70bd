// Finding the command table entry that a command word names.
#pragma once

// Results of match_command besides a table index.
constexpr int no_command = -1;
constexpr int ambiguous_command = -2;

// The index of the entry that the word names: first an exact name or alias,
// ignoring the case of A to Z, in table order; else the one entry of which
// the word begins the name or alias. no_command when none does,
// ambiguous_command when more than one does.
int match_command(const char* word);
