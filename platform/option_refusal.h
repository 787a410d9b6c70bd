// The three programs' steps through getopt_long, and why it refused a word
// of the command line, as one line on standard error; the caller adds its
// "Try 'PROG --help'." line. Header only, so that dcbgen, which links
// nothing of the board, shares it.
#pragma once

#include <cstdio>
#include <cstring>

#include <getopt.h>

// One step of getopt_long, silent (the refusal is worded below), with what
// a refusal needs: optopt cleared first, as getopt_long sets it only for a
// refused word, and in word the index of the word the step read (a short
// option refused inside a bundle leaves optind where it was).
inline int next_option(int argc, char** argv, const char* shorts, const option* options, int& word)
{
    opterr = 0;
    optopt = 0;
    const int at = optind;
    const int choice = getopt_long(argc, argv, shorts, options, nullptr);
    word = optind > at ? optind - 1 : at;
    return choice;
}

// The word at argv[at] was refused (optopt as getopt_long left it): an
// unknown short option, a long one given an argument it does not take
// (named in full, as the table holds it), an ambiguous abbreviation or an
// unknown long option.
inline void refuse_option(const char* program, char** argv, int at, const option* options)
{
    const char* word = argv[at];
    if (optopt != 0 && std::strncmp(word, "--", 2) != 0) {
        std::fprintf(stderr, "%s: unknown option '-%c'\n", program, optopt);
        return;
    }
    if (optopt != 0) {
        for (const option* o = options; o->name != nullptr; ++o) {
            if (o->val == optopt) {
                std::fprintf(stderr, "%s: option '--%s' takes no argument\n", program, o->name);
                return;
            }
        }
    }
    const std::size_t length = std::strcspn(word + 2, "=");
    int matches = 0;
    for (const option* o = options; o->name != nullptr; ++o)
        matches += std::strncmp(o->name, word + 2, length) == 0 ? 1 : 0;
    std::fprintf(stderr, matches > 1 ? "%s: option '%s' is ambiguous\n" : "%s: unknown option '%s'\n", program,
                 word);
}
