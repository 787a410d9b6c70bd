// What Tab adds to a command line being typed at a terminal: the rest of a
// command word or alias, or of a file name where a command takes one.
#pragma once

#include <string>
#include <vector>

struct completion {
    std::string insert;                // text to add at the cursor
    std::vector<std::string> choices;  // to show when several fit and nothing can be added
};

// The completion of the word that ends at the end of before_cursor (the
// line's text up to the cursor). The command word of each command (the
// first word, or the first after a ";" word) completes to command names and
// aliases; Program's third argument and Read's second complete to names of
// files, relative to the working folder. Elsewhere nothing completes.
completion complete_word(const std::string& before_cursor);
