// bmor's options, read with getopt_long before the platform starts so that
// a misused one touches no board. --save, --verify and --restore each take
// one FILE and nothing else on the command line.
#include "batch/command_line.h"

#include "platform/option_refusal.h"

#include <cstdio>
#include <cstring>

#include <getopt.h>

namespace {

// getopt_long's values for the long options without a short one.
enum : int { probe_option = 256, save_option, verify_option, restore_option };

constexpr option options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"probe", no_argument, nullptr, probe_option},
    {"save", required_argument, nullptr, save_option},
    {"verify", required_argument, nullptr, verify_option},
    {"restore", required_argument, nullptr, restore_option},
    {nullptr, 0, nullptr, 0},
};

backup_action action_of(int choice)
{
    switch (choice) {
    case save_option: return backup_action::save;
    case verify_option: return backup_action::verify;
    case restore_option: return backup_action::restore;
    default: return backup_action::none;
    }
}

const char* long_name_of(int choice)
{
    for (const option* o = options; o->name != nullptr; ++o) {
        if (o->val == choice)
            return o->name;
    }
    return "";
}

bool is_option_word(const char* word)
{
    return word[0] == '-' && word[1] != '\0';
}

// A misused command line: one line on standard error, and the way to the help.
bool usage_error(const char* what, const char* word = "")
{
    std::fprintf(stderr, "bmor: %s%s\nTry 'bmor --help'.\n", word, what);
    return false;
}

// The reason getopt_long refused the word at argv[at]: a --save, --verify
// or --restore without its FILE here, any other refusal as every program
// words it.
bool refuse_word(int choice, char** argv, int at)
{
    if (choice == ':')
        std::fprintf(stderr, "bmor: --%s needs a FILE\n", long_name_of(optopt));
    else
        refuse_option("bmor", argv, at, options);
    std::fputs("Try 'bmor --help'.\n", stderr);
    return false;
}

}  // namespace

bool read_command_line(int argc, char** argv, bmor_command_line& line)
{
    line = bmor_command_line{};
    bool probe = false;
    for (;;) {
        int word = 0;
        const int choice = next_option(argc, argv, ":hV", options, word);
        if (choice == -1)
            break;
        if (choice == 'h' || choice == 'V') {
            line.mode = choice == 'h' ? bmor_mode::help : bmor_mode::version;
            return true;
        }
        if (choice == probe_option) {
            probe = true;
            continue;
        }
        if (action_of(choice) == backup_action::none)
            return refuse_word(choice, argv, word);
        // Two of them, or one twice: which file would win is anyone's guess.
        if (line.backup.action != backup_action::none)
            return usage_error("--save, --verify and --restore are used one at a time");
        // "--save -x" is far likelier a forgotten FILE than a file named -x;
        // --save=-x names one. "--save=" names none: refused here, before
        // bring-up makes a board file for a save that cannot be written.
        if (*optarg == '\0' || (optarg == argv[optind - 1] && is_option_word(optarg))) {
            std::fprintf(stderr, "bmor: --%s needs a FILE\nTry 'bmor --help'.\n", long_name_of(choice));
            return false;
        }
        line.backup.action = action_of(choice);
        line.backup.path = optarg;
    }
    // getopt_long has moved the files behind the options, in their order.
    const bool options_ended = optind > 1 && std::strcmp(argv[optind - 1], "--") == 0;
    for (int at = optind; at < argc; ++at)
        line.files.push_back(argv[at]);
    if (line.backup.action != backup_action::none) {
        if (probe || !line.files.empty() || options_ended)
            return usage_error("--save, --verify and --restore take one FILE and no other arguments");
        line.mode = bmor_mode::backup;
    } else if (probe) {
        line.mode = bmor_mode::probe;
    }
    return true;
}
