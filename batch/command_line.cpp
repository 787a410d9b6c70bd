// bmor's options, read before the platform starts so that a misused one
// touches no board. --save, --verify and --restore each take one FILE and
// nothing else on the command line.
#include "batch/command_line.h"

#include <cstdio>
#include <cstring>

namespace {

struct option_name {
    const char* text;
    backup_action action;
};

constexpr option_name backup_options[] = {
    {"--save", backup_action::save},
    {"--verify", backup_action::verify},
    {"--restore", backup_action::restore},
};

backup_action action_named(const char* argument)
{
    for (const option_name& option : backup_options) {
        if (std::strcmp(argument, option.text) == 0)
            return option.action;
    }
    return backup_action::none;
}

bool is_option_word(const char* word)
{
    return word[0] == '-' && word[1] != '\0';
}

bool either(const char* word, const char* short_name, const char* long_name)
{
    return std::strcmp(word, short_name) == 0 || std::strcmp(word, long_name) == 0;
}

// A misused command line: one line on standard error, and the way to the help.
bool usage_error(const char* what, const char* word = "")
{
    std::fprintf(stderr, "bmor: %s%s\nTry 'bmor --help'.\n", word, what);
    return false;
}

}  // namespace

bool read_command_line(int argc, char** argv, bmor_command_line& line)
{
    line = bmor_command_line{};
    bool probe = false;
    bool options_ended = false;
    for (int at = 1; at < argc; ++at) {
        const char* word = argv[at];
        if (options_ended || !is_option_word(word)) {
            line.files.push_back(word);
        } else if (std::strcmp(word, "--") == 0) {
            options_ended = true;
        } else if (either(word, "-h", "--help")) {
            line.mode = bmor_mode::help;
            return true;
        } else if (either(word, "-V", "--version")) {
            line.mode = bmor_mode::version;
            return true;
        } else if (std::strcmp(word, "--probe") == 0) {
            probe = true;
        } else if (action_named(word) != backup_action::none) {
            // Two of them, or one twice: which file would win is anyone's guess.
            if (line.backup.action != backup_action::none)
                return usage_error("--save, --verify and --restore are used one at a time");
            if (at + 1 >= argc || is_option_word(argv[at + 1]))
                return usage_error(" needs a FILE", word);
            line.backup.action = action_named(word);
            line.backup.path = argv[++at];
        } else {
            std::fprintf(stderr, "bmor: unknown option '%s'\nTry 'bmor --help'.\n", word);
            return false;
        }
    }
    if (line.backup.action != backup_action::none) {
        if (probe || !line.files.empty() || options_ended)
            return usage_error("--save, --verify and --restore take one FILE and no other arguments");
        line.mode = bmor_mode::backup;
    } else if (probe) {
        line.mode = bmor_mode::probe;
    }
    return true;
}
