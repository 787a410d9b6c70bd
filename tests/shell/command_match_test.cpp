/*
 * Checks match_command and command_table. match_command must ignore case and map aliases such as
 * dir, Erase, EXIT and ? to their entries. A prefix that fits one entry picks it, and a prefix
 * that fits several gives ambiguous_command. A word longer than every name, or one carrying other
 * characters, gives no_command. The second test walks command_table row by row and checks each
 * name and handler pointer in order, so the index constants used here stay in step with the table.
 */
#include "shell/command_match.h"
#include "shell/command_shell.h"
#include "shell/maintenance_commands.h"
#include "shell/transfer_commands.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// Indices into command_table, in the row order that CommandTable checks.
constexpr int list = 0, list_blocks = 1, test_block = 2, delete_image = 3, delete_block = 4,
              delete_all = 5, program = 6, read = 7, quit = 8, help = 9;

struct match_case {
    const char* word;
    int expected;
};

// Exact names win over the prefix pass; a prefix must name one entry only.
constexpr match_case match_cases[] = {
    {"List", list},
    {"list", list},
    {"LIST", list},
    {"dir", list},
    {"di", list},
    {"Delete", delete_image},
    {"delete", delete_image},
    {"Erase", delete_image},
    {"er", delete_image},
    {"ListBlocks", list_blocks},
    {"listb", list_blocks},
    {"t", test_block},
    {"TESTBLOCK", test_block},
    {"DeleteBlock", delete_block},
    {"deleteb", delete_block},
    {"DeleteA", delete_all},
    {"p", program},
    {"r", read},
    {"q", quit},
    {"ex", quit},
    {"EXIT", quit},
    {"h", help},
    {"HeLp", help},
    {"?", help},
    {"l", ambiguous_command},
    {"Dele", ambiguous_command},
    {"e", ambiguous_command},
    {"d", ambiguous_command},
    {"Listx", no_command},
    {"ListBlocksx", no_command},
    {"List;ListBlocks", no_command},
    {"Helpme", no_command},
    {"??", no_command},
    {"x", no_command},
};

TEST(CommandMatch, WordsFindTheirEntry)
{
    // "Delete" is also a prefix of DeleteBlock and DeleteAll, but it matches exactly and so gives
    // delete_image. "Dele" fits all three and is ambiguous.
    for (const match_case& c : match_cases)
        EXPECT_EQ(match_command(c.word), c.expected) << "word \"" << c.word << "\"";
}

TEST(CommandTable, EachRowCallsItsOwnHandler)
{
    struct row {
        const char* name;
        void (*handler)();
    };
    const row rows[] = {
        {"List", cmd_list},           {"ListBlocks", cmd_list_blocks}, {"TestBlock", cmd_test_block},
        {"Delete", cmd_delete},       {"DeleteBlock", cmd_delete_block},
        {"DeleteAll", cmd_delete_all}, {"Program", cmd_program},       {"Read", cmd_read},
        {"Quit", cmd_quit},           {"Help", cmd_help},
    };
    // The sizes are checked first so that the loop's index into rows cannot run past its end.
    ASSERT_EQ(std::size(rows), command_table.size());
    for (std::size_t i = 0; i < command_table.size(); ++i) {
        EXPECT_STREQ(command_table[i].name, rows[i].name) << "row " << i;
        EXPECT_EQ(command_table[i].handler, rows[i].handler) << "row " << i;
    }
}

}  // namespace
