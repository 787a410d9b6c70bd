// The command table of twk, its matching of command words, and the running
// of one command from the argument queue.
#include "shell/command_match.h"
#include "board/failure_report.h"
#include "shell/command_shell.h"
#include "shell/maintenance_commands.h"
#include "shell/transfer_commands.h"

#include <cstdio>

// Matching walks the table in this order and Help prints it in this order.
const std::array<command_entry, 10> command_table{{
    {"List", "Dir", "", "List images in flash", cmd_list},
    {"ListBlocks", "", "", "List how each Flash block is being used", cmd_list_blocks},
    {"TestBlock", "", "<block-number>", "Write a test pattern to a particular flash block",
     cmd_test_block},
    {"Delete", "Erase", "<image-number>", "Delete an image in flash", cmd_delete},
    {"DeleteBlock", "", "<block-number>", "Deletes a block that appears not to be in an image",
     cmd_delete_block},
    {"DeleteAll", "", "", "Deletes all blocks except block 0", cmd_delete_all},
    {"Program", "", "<image-number> <image-name> <file-name> [<block-number>] [noboot]",
     "Program the given image into flash", cmd_program},
    {"Read", "", "<image-number> <file-name>", "Read the given image from flash into a file",
     cmd_read},
    {"Quit", "Exit", "", "Quit", cmd_quit},
    {"Help", "?", "", "Print this help text", cmd_help},
}};

// Only A to Z are folded: command words are plain ASCII, and the fold must
// not depend on the locale.
static char fold_case(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when word agrees with the start of text, ignoring case, and is no
// longer than text. With whole set, the two must also end together.
static bool agrees_ignoring_case(const char* word, const char* text, bool whole)
{
    for (; *word != '\0'; ++word, ++text) {
        if (*text == '\0' || fold_case(*word) != fold_case(*text))
            return false;
    }
    return !whole || *text == '\0';
}

static bool names_entry(const char* word, const command_entry& entry, bool whole)
{
    return agrees_ignoring_case(word, entry.name, whole) ||
           agrees_ignoring_case(word, entry.alias, whole);
}

int match_command(const char* word)
{
    for (int i = 0; i < static_cast<int>(command_table.size()); ++i) {
        if (names_entry(word, command_table[i], true))
            return i;
    }
    int matches = 0;
    int last = no_command;
    for (int i = 0; i < static_cast<int>(command_table.size()); ++i) {
        if (names_entry(word, command_table[i], false)) {
            ++matches;
            last = i;
        }
    }
    return matches > 1 ? ambiguous_command : last;
}

void run_command()
{
    const char* word = next_argument();
    if (word == nullptr)
        return;
    const int found = match_command(word);
    if (found == no_command) {
        print_failure("TWK: unknown command, try typing Help\n");
        return;
    }
    if (found == ambiguous_command) {
        print_failure("ERROR: more than one command matches, try typing Help\n");
        return;
    }
    command_table[static_cast<std::size_t>(found)].handler();
}
