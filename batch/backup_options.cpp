// bmor's whole-flash options: --save, --verify and --restore, each with one
// FILE and nothing else on the command line. They are read before the
// platform starts, so that a misused one touches no board.
#include "batch/flash_backup.h"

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

// A misused option: one line on standard error, and the way to the help.
bool usage_error(const char* what, const char* option = "")
{
    std::fprintf(stderr, "bmor: %s%s\nTry 'bmor --help'.\n", option, what);
    return false;
}

}  // namespace

bool read_backup_option(int argc, char** argv, backup_request& request)
{
    request = backup_request{};
    int found_at = 0;
    for (int argument = 1; argument < argc; ++argument) {
        if (action_named(argv[argument]) == backup_action::none)
            continue;
        // Two of them, or one twice: which file would win is anyone's guess.
        if (found_at != 0)
            return usage_error("--save, --verify and --restore are used one at a time");
        found_at = argument;
    }
    if (found_at == 0)
        return true;
    if (found_at + 1 >= argc)
        return usage_error(" needs a FILE", argv[found_at]);
    if (argc != 3)
        return usage_error("--save, --verify and --restore take one FILE and no other arguments");
    request.action = action_named(argv[found_at]);
    request.path = argv[found_at + 1];
    return true;
}
