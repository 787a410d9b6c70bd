// twk typed at a real terminal (tmux): editing keys, history kept between
// runs, Tab completion, Ctrl-C and Ctrl-D, and the same line rules as for
// piped input.
#include "tests/shell/terminal_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string prompt = "TWK> ";
const std::string summary = "TWK command summary:";
const std::string question = "Do you really want to do this (y/N)?";
const std::string unknown = "TWK: unknown command, try typing Help";
const std::string listing = "Listing images in Flash";
const std::string blocks_line = " 0: (Unused)";
const std::string ended_clean = "[twk ended: 0]";

// A board in the folder holding one small image, block 0's, written by bmor.
void board_with_small_image(const temp_folder& folder)
{
    write_file(folder.file("small.txt"), std::string(100, 's'));
    program_run bmor;
    bmor.program = bmor_path();
    bmor.arguments = {"small.txt"};
    bmor.folder = folder.path();
    bmor.environment = {{"MLOX640_BOARD", folder.file("board.flash")}};
    ASSERT_EQ(run_program(bmor).status, 0);
}

TEST(TwkTerminal, UpRecallsALineThatLeftAndBackspaceThenMend)
{
    temp_folder folder;
    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    enter_line(twk, "Help");
    enter_line(twk, "Lisxt");
    ASSERT_EQ(twk.occurrences(unknown), 1) << twk.screen();

    twk.keys({"Up", "Up"});
    ASSERT_TRUE(twk.wait_for_line(prompt + "Help")) << twk.screen();
    twk.keys({"Down"});
    ASSERT_TRUE(twk.wait_for_line(prompt + "Lisxt")) << twk.screen();
    // The cursor goes back over the t, and the x before it is deleted.
    twk.keys({"Left", "BSpace"});
    ASSERT_TRUE(twk.wait_for_line(prompt + "List")) << twk.screen();
    twk.keys({"Enter"});
    EXPECT_TRUE(twk.wait_for_count(listing, 1)) << twk.screen();
    EXPECT_EQ(twk.occurrences(unknown), 1) << twk.screen();
}

TEST(TwkTerminal, CtrlRFindsAnEarlierLine)
{
    temp_folder folder;
    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    enter_line(twk, "ListBlocks");
    enter_line(twk, "Help");
    enter_line(twk, "List");
    ASSERT_EQ(twk.occurrences(blocks_line), 1) << twk.screen();

    twk.keys({"C-r"});
    twk.type("Bl");
    twk.keys({"Enter"});
    EXPECT_TRUE(twk.wait_for_count(blocks_line, 2)) << twk.screen();
    EXPECT_EQ(twk.occurrences(summary), 1) << twk.screen();
}

TEST(TwkTerminal, TabCompletesCommandWordsAndFileNames)
{
    temp_folder folder;
    write_file(folder.file("large.txt"), std::string(3000, 'x'));
    write_file(folder.file("lamp.bin"), std::string(100, 'y'));
    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();

    twk.type("Li");
    twk.keys({"Tab"});
    EXPECT_TRUE(twk.wait_for_line(prompt + "List")) << twk.screen();
    twk.keys({"C-u"});
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();

    // Two files begin "la": the first Tab adds nothing, the second lists them.
    twk.type("Program 3 big la");
    twk.keys({"Tab", "Tab"});
    ASSERT_TRUE(twk.wait_for_count("lamp.bin  large.txt", 1)) << twk.screen();
    ASSERT_TRUE(twk.wait_for_line(prompt + "Program 3 big la")) << twk.screen();
    twk.type("r");
    twk.keys({"Tab"});
    // A whole file name gets the blank that ends the word.
    ASSERT_TRUE(twk.wait_for_line(prompt + "Program 3 big large.txt ")) << twk.screen();
    // The completed name is the one Program writes.
    twk.keys({"Enter"});
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    enter_line(twk, "List");
    EXPECT_EQ(twk.occurrences("Image 3 \"big             \" Length 3064 bytes"), 1) << twk.screen();
}

TEST(TwkTerminal, CtrlCDropsTheHalfLineAndAnswersTheQuestionNo)
{
    temp_folder folder;
    ASSERT_NO_FATAL_FAILURE(board_with_small_image(folder));
    const std::string board_before = read_file(folder.file("board.flash"));

    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    twk.type("DeleteAll");
    ASSERT_TRUE(twk.wait_for_line(prompt + "DeleteAll")) << twk.screen();
    twk.keys({"C-c"});
    // The dropped text stays in view with the terminal's ^C; a fresh
    // prompt stands below it.
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    EXPECT_EQ(twk.occurrences(prompt + "DeleteAll^C"), 1) << twk.screen();
    enter_line(twk, "Help");
    EXPECT_EQ(twk.occurrences(question), 0) << twk.screen();
    EXPECT_EQ(twk.occurrences(summary), 1) << twk.screen();

    // At the question, Ctrl-C answers no and the prompt comes back.
    twk.type("Delete 0");
    twk.keys({"Enter"});
    ASSERT_TRUE(twk.wait_until([&] { return twk.cursor_line().rfind(question, 0) == 0; })) << twk.screen();
    twk.keys({"C-c"});
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    EXPECT_EQ(read_file(folder.file("board.flash")), board_before);

    // A typed y is a yes.
    twk.type("Delete 0");
    twk.keys({"Enter"});
    ASSERT_TRUE(twk.wait_until([&] { return twk.cursor_line().rfind(question, 0) == 0; })) << twk.screen();
    enter_line(twk, "y");
    EXPECT_NE(read_file(folder.file("board.flash")), board_before);
    twk.keys({"C-d"});
    EXPECT_TRUE(twk.wait_for_count(ended_clean, 1)) << twk.screen();
}

// At a terminal Ctrl-C stops a command that changes the flash once the word
// or block under way is done, says what was being written, and gives the
// prompt back; the session goes on and ends with status 1.
TEST(TwkTerminal, CtrlCStopsAFlashCommandAndThePromptComesBack)
{
    temp_folder folder;
    write_file(folder.file("big"), std::string(200000, 'b'));
    // Slow chips, so that the pattern and the image take seconds to write.
    terminal_session twk(folder, {{"MLOX640_FAULTS", "busy=20000"}});
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    // At the prompt Ctrl-C drops the line only.
    twk.type("Lis");
    twk.keys({"C-c"});
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();

    twk.type("TestBlock 5");
    twk.keys({"Enter"});
    ASSERT_TRUE(twk.wait_until([&] { return twk.cursor_line().rfind(question, 0) == 0; })) << twk.screen();
    twk.type("y");
    twk.keys({"Enter"});
    ASSERT_TRUE(twk.wait_for_count("Writing test pattern to block 5", 1)) << twk.screen();
    twk.keys({"C-c"});
    ASSERT_TRUE(twk.wait_for_count("ERROR: interrupted by SIGINT while writing the test pattern into block 5", 1))
        << twk.screen();
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    EXPECT_EQ(twk.occurrences("Reading test pattern"), 0) << twk.screen();
    EXPECT_EQ(twk.occurrences("Flash test of block 5 worked"), 0) << twk.screen();

    twk.type("Program 9 nine big 3");
    twk.keys({"Enter"});
    ASSERT_TRUE(twk.wait_for_count("Writing image file", 1)) << twk.screen();
    twk.keys({"C-c"});
    ASSERT_TRUE(twk.wait_for_count("ERROR: interrupted by SIGINT while writing image 9 into block 3", 1))
        << twk.screen();
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    // A stopped TestBlock rescans, as a stopped Program does; the image's
    // header is in: the rescan found it, and List shows it cut.
    EXPECT_EQ(twk.occurrences("Scanning Flash blocks for usage"), 3) << twk.screen();
    enter_line(twk, "List");
    EXPECT_EQ(twk.occurrences("Image 9 \"nine            \" Length 200064 bytes, Map 0x00000008"), 1)
        << twk.screen();
    EXPECT_EQ(twk.occurrences("Checksum error"), 1) << twk.screen();
    twk.keys({"C-d"});
    EXPECT_TRUE(twk.wait_for_count("[twk ended: 1]", 1)) << twk.screen();
    EXPECT_EQ(twk.occurrences("[twk ended: 130]"), 0) << twk.screen();
}

// Ctrl-C typed right behind a line, with more lines typed behind it, all
// reaching the terminal at once: the line before it runs, Ctrl-C drops
// only the empty line it stands on, and every line after it runs. Quit is
// acted on, and the session ends cleanly.
TEST(TwkTerminal, CtrlCRightAfterALineLetsEveryLineRun)
{
    temp_folder folder;
    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    twk.keys({"List", "Enter", "C-c", "Help", "Enter", "C-c", "ListBlocks", "Enter", "Quit", "Enter"});
    ASSERT_TRUE(twk.wait_until([&] { return twk.occurrences("[twk ended: ") == 1; })) << twk.screen();
    EXPECT_EQ(twk.occurrences(ended_clean), 1) << twk.screen();
    EXPECT_EQ(twk.occurrences(listing), 1) << twk.screen();
    EXPECT_EQ(twk.occurrences(summary), 1) << twk.screen();
    EXPECT_EQ(twk.occurrences(blocks_line), 1) << twk.screen();
    EXPECT_EQ(twk.occurrences("standard output"), 0) << twk.screen();
}

// Ctrl-Z and Ctrl-\\ at the prompt, under a shell with job control, do
// what the terminal's own keys do: shown as ^Z and ^\\, Ctrl-Z stops twk
// and fg brings it back with the line as it was; Ctrl-\\ ends it with
// SIGQUIT. The terminal's settings are the shell's while twk is stopped
// and after it ended.
TEST(TwkTerminal, CtrlZStopsAndCtrlBackslashQuitsAsTheTerminalsKeysDo)
{
    temp_folder folder;
    terminal_session shell(folder, {}, "PS1='$ ' bash --norc --noprofile -i");
    ASSERT_TRUE(shell.wait_for_line("$ ")) << shell.screen();
    shell.type("stty -g > before.txt; '" + std::string(twk_path()) + "'");
    shell.keys({"Enter"});
    ASSERT_TRUE(shell.wait_for_line(prompt)) << shell.screen();

    shell.type("Lis");
    shell.keys({"C-z"});
    ASSERT_TRUE(shell.wait_until([&] { return shell.occurrences("Stopped") == 1 && shell.cursor_line() == "$ "; }))
        << shell.screen();
    EXPECT_EQ(shell.occurrences(prompt + "Lis^Z"), 1) << shell.screen();
    shell.type("stty -g > stopped.txt; fg");
    shell.keys({"Enter"});
    ASSERT_TRUE(shell.wait_for_line(prompt + "Lis")) << shell.screen();
    shell.type("t");
    shell.keys({"Enter"});
    ASSERT_TRUE(shell.wait_for_count(listing, 1)) << shell.screen();
    ASSERT_TRUE(shell.wait_for_line(prompt)) << shell.screen();

    shell.type("Del");
    shell.keys({"C-\\"});
    ASSERT_TRUE(shell.wait_for_line("$ ")) << shell.screen();
    EXPECT_EQ(shell.occurrences(prompt + "Del^\\Quit"), 1) << shell.screen();
    shell.type("echo \"[status $?]\"; stty -g > after.txt");
    shell.keys({"Enter"});
    ASSERT_TRUE(shell.wait_for_count("[status 131]", 1)) << shell.screen();
    ASSERT_TRUE(shell.wait_until([&] { return file_exists(folder.file("after.txt")); })) << shell.screen();
    const std::string before = read_file(folder.file("before.txt"));
    EXPECT_NE(before, "");
    EXPECT_EQ(read_file(folder.file("stopped.txt")), before);
    EXPECT_EQ(read_file(folder.file("after.txt")), before);
}

// Read into a FIFO that no one reads waits for a reader; Ctrl-C gives up
// the wait, and the session goes on.
TEST(TwkTerminal, CtrlCGivesUpAReadIntoAFifoThatNoOneReads)
{
    temp_folder folder;
    ASSERT_NO_FATAL_FAILURE(board_with_small_image(folder));
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);

    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    twk.type("Read 0 fifo");
    twk.keys({"Enter"});
    // Ctrl-C until the wait gives up: one that comes before twk waits in
    // the open finds nothing to stop.
    for (int tries = 0; tries < 100 && twk.occurrences("ERROR: failed to open file") == 0; ++tries) {
        twk.keys({"C-c"});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(twk.occurrences("ERROR: failed to open file"), 1) << twk.screen();
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    enter_line(twk, "List");
    EXPECT_EQ(twk.occurrences(listing), 1) << twk.screen();
}

TEST(TwkTerminal, CtrlDEndsOnlyAnEmptyLineAndLeavesACleanLine)
{
    temp_folder folder;
    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    // Within a line Ctrl-D deletes the character under the cursor.
    twk.type("Help");
    twk.keys({"C-a", "C-d"});
    ASSERT_TRUE(twk.wait_for_line(prompt + "elp")) << twk.screen();
    twk.keys({"C-u"});
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    twk.keys({"C-d"});
    ASSERT_TRUE(twk.wait_for_count(ended_clean, 1)) << twk.screen();
    const std::vector<std::string> shown = twk.lines();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], prompt.substr(0, prompt.size() - 1)) << twk.screen();
    EXPECT_EQ(shown.back(), ended_clean) << twk.screen();
}

TEST(TwkTerminal, HistorySurvivesARestartWithoutEmptyLinesOrReplies)
{
    temp_folder folder;
    {
        terminal_session twk(folder);
        ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
        enter_line(twk, "Help");
        twk.type("DeleteBlock 3");
        twk.keys({"Enter"});
        ASSERT_TRUE(twk.wait_until([&] { return twk.cursor_line().rfind(question, 0) == 0; }))
            << twk.screen();
        enter_line(twk, "n");
        enter_line(twk, "");
        enter_line(twk, "   ");
        twk.keys({"C-d"});
        ASSERT_TRUE(twk.wait_for_count(ended_clean, 1)) << twk.screen();
    }
    EXPECT_TRUE(file_exists(folder.file("state/mlox640/twk_history")));

    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    twk.keys({"Up"});
    ASSERT_TRUE(twk.wait_for_line(prompt + "DeleteBlock 3")) << twk.screen();
    twk.keys({"Up"});
    ASSERT_TRUE(twk.wait_for_line(prompt + "Help")) << twk.screen();
}

// The file keeps the last 1000 lines: the oldest go when a new one comes.
TEST(TwkTerminal, HistoryFileKeepsTheLastThousandLines)
{
    temp_folder folder;
    const std::string history_file = folder.file("state/mlox640/twk_history");
    std::filesystem::create_directories(folder.file("state/mlox640"));
    std::string earlier = "_HiStOrY_V2_\n";
    for (int i = 1; i <= 1200; ++i)
        earlier += "List" + std::to_string(i) + "\n";
    write_file(history_file, earlier);
    {
        terminal_session twk(folder);
        ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
        enter_line(twk, "Help");
        twk.keys({"C-d"});
        ASSERT_TRUE(twk.wait_for_count(ended_clean, 1)) << twk.screen();
    }
    std::vector<std::string> kept;
    std::stringstream saved(read_file(history_file));
    for (std::string line; std::getline(saved, line);)
        kept.push_back(line);
    ASSERT_EQ(kept.size(), 1001u);
    EXPECT_EQ(kept[1], "List202");
    EXPECT_EQ(kept[999], "List1200");
    EXPECT_EQ(kept[1000], "Help");
}

TEST(TwkTerminal, LongLineGetsTheSameMessageAsFromAPipe)
{
    temp_folder folder;
    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    // 79 characters run; 80 are refused whole.
    enter_line(twk, "Help" + std::string(75, ' '));
    EXPECT_EQ(twk.occurrences(summary), 1) << twk.screen();
    enter_line(twk, "Help" + std::string(76, ' '));
    EXPECT_EQ(twk.occurrences("ERROR: line too long"), 1) << twk.screen();
    EXPECT_EQ(twk.occurrences("twk: lines hold at most 79 characters (this one has 80)"), 1) << twk.screen();
    EXPECT_EQ(twk.occurrences(summary), 1) << twk.screen();
    // The refused line counts as a failed command in the exit status.
    twk.keys({"C-d"});
    EXPECT_TRUE(twk.wait_for_count("[twk ended: 1]", 1)) << twk.screen();
}

struct history_fault {
    const char* what;
    std::string state_file;  // a file put at this path under the folder
    std::string bytes;
    bool fifo = false;  // a FIFO put there instead
};

TEST(TwkTerminal, BadHistoryFileCostsOneWarningAndNothingElse)
{
    const history_fault faults[] = {
        // The history's folder cannot be made: a file stands in its place.
        {"folder blocked", "state/mlox640", "not a folder"},
        // Something that is not a history file is left as it is.
        {"not a history file", "state/mlox640/twk_history", "\x01\x02 something else\n"},
        // No writer would ever come: the session must not wait for one.
        {"a FIFO", "state/mlox640/twk_history", "", true},
    };
    for (const history_fault& fault : faults) {
        temp_folder folder;
        std::filesystem::create_directories(
            std::filesystem::path(folder.file(fault.state_file)).parent_path());
        if (fault.fifo)
            ASSERT_EQ(::mkfifo(folder.file(fault.state_file).c_str(), 0600), 0);
        else
            write_file(folder.file(fault.state_file), fault.bytes);
        terminal_session twk(folder);
        ASSERT_TRUE(twk.wait_for_line(prompt)) << fault.what << "\n" << twk.screen();
        enter_line(twk, "Help");
        enter_line(twk, "Help");
        EXPECT_EQ(twk.occurrences(summary), 2) << fault.what << "\n" << twk.screen();
        EXPECT_EQ(twk.occurrences("twk: history file "), 1) << fault.what << "\n" << twk.screen();
        twk.keys({"C-d"});
        EXPECT_TRUE(twk.wait_for_count(ended_clean, 1)) << fault.what << "\n" << twk.screen();
        if (fault.fifo) {
            struct stat status {};
            EXPECT_TRUE(::lstat(folder.file(fault.state_file).c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
        } else {
            EXPECT_EQ(read_file(folder.file(fault.state_file)), fault.bytes) << fault.what;
        }
    }
}

// The board file is never the history, its temporary file or the target
// of its rename, under any name: links planted beside the history and a
// board file kept at the history's own name all leave every byte as it
// was. Lines still go into a history file where one can be written.
TEST(TwkTerminal, HistoryNeverWritesThroughALinkOrOverTheBoard)
{
    struct history_link_case {
        const char* what;
        std::string link;    // a symbolic link made at this path under the folder, or empty
        std::string target;  // what it leads to
        std::string board;   // the board file's path under the folder
        int warnings;
        bool history_saved;  // Help ends up in state/mlox640/twk_history
    };
    const history_link_case cases[] = {
        {"old temporary name leads to the board", "state/mlox640/twk_history.new", "board.flash", "board.flash",
         0, true},
        {"old temporary name leads to another file", "state/mlox640/twk_history.new", "precious", "board.flash",
         0, true},
        {"history leads to the board", "state/mlox640/twk_history", "board.flash", "board.flash", 1, false},
        {"board kept at the history's name", "", "", "state/mlox640/twk_history", 1, false},
        {"board kept at the old temporary name", "", "", "state/mlox640/twk_history.new", 0, true},
    };
    for (const history_link_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder folder;
        std::filesystem::create_directories(folder.file("state/mlox640"));
        // Not erased, so that any write into it shows.
        std::string board(0x400000, '\xff');
        for (std::size_t i = 5 * 0x40000; i < 5 * 0x40000 + 4096; ++i)
            board[i] = static_cast<char>(i * 7);
        write_file(folder.file(c.board), board);
        const std::string precious = "precious bytes\n";
        write_file(folder.file("precious"), precious);
        if (!c.link.empty()) {
            ASSERT_EQ(::symlink(folder.file(c.target).c_str(), folder.file(c.link).c_str()), 0);
        }
        {
            terminal_session twk(folder, {{"MLOX640_BOARD", folder.file(c.board)}});
            ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
            enter_line(twk, "Help");
            enter_line(twk, "List");
            EXPECT_EQ(twk.occurrences(listing), 1) << twk.screen();
            EXPECT_EQ(twk.occurrences("twk: history file "), c.warnings) << twk.screen();
            twk.keys({"C-d"});
            EXPECT_TRUE(twk.wait_for_count(ended_clean, 1)) << twk.screen();
        }
        EXPECT_EQ(read_file(folder.file(c.board)), board);
        EXPECT_EQ(read_file(folder.file("precious")), precious);
        if (!c.link.empty()) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder.file(c.link)));
        }
        if (c.history_saved) {
            EXPECT_EQ(read_file(folder.file("state/mlox640/twk_history")), "_HiStOrY_V2_\nHelp\nList\n");
        }
        // No temporary file is left behind.
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.file("state/mlox640")))
            ++entries;
        EXPECT_EQ(entries, (c.link.empty() ? 0 : 1) + (c.board.rfind("state/", 0) == 0 ? 1 : 0) +
                               (c.history_saved ? 1 : 0));
    }
}

// Two sessions at two terminals on one history: each save adds its lines
// to the file as it stands, so the lines of both are kept.
TEST(TwkTerminal, TwoSessionsKeepBothSessionsLines)
{
    temp_folder folder;
    {
        // One history, two boards: a board serves one program at a time.
        terminal_session first(folder);
        terminal_session second(folder, {{"MLOX640_BOARD", folder.file("second.flash")}});
        ASSERT_TRUE(first.wait_for_line(prompt)) << first.screen();
        ASSERT_TRUE(second.wait_for_line(prompt)) << second.screen();
        enter_line(first, "Help");
        enter_line(second, "List");
        enter_line(first, "ListBlocks");
        enter_line(second, "Dir");
        first.keys({"C-d"});
        second.keys({"C-d"});
        EXPECT_TRUE(first.wait_for_count(ended_clean, 1)) << first.screen();
        EXPECT_TRUE(second.wait_for_count(ended_clean, 1)) << second.screen();
    }
    EXPECT_EQ(read_file(folder.file("state/mlox640/twk_history")), "_HiStOrY_V2_\nHelp\nList\nListBlocks\nDir\n");

    // A later session recalls them all, the last saved first.
    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    twk.keys({"Up"});
    ASSERT_TRUE(twk.wait_for_line(prompt + "Dir")) << twk.screen();
    twk.keys({"Up"});
    ASSERT_TRUE(twk.wait_for_line(prompt + "ListBlocks")) << twk.screen();
    twk.keys({"Up"});
    ASSERT_TRUE(twk.wait_for_line(prompt + "List")) << twk.screen();
}

}  // namespace
