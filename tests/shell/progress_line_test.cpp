// How far Program and Read have come: at a terminal (tmux) one line redrawn
// in place, ended before anything else is printed, the ERROR line after
// Ctrl-C included; in a pipe the # marks, byte for byte as ever.
#include "tests/shell/terminal_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string prompt = "TWK> ";

// seq 1 60000: 348,894 bytes, an image of blocks 3 and 4 when programmed
// from block 3.
std::string numbers_file()
{
    std::string text;
    for (int n = 1; n <= 60000; ++n)
        text += std::to_string(n) + "\n";
    return text;
}

// The lines of the screen that begin with text.
std::vector<std::string> lines_beginning(terminal_session& twk, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : twk.lines())
        if (line.rfind(text, 0) == 0)
            found.push_back(line);
    return found;
}

TEST(ProgressLine, ProgramAndReadDrawOneLineEachAndTheBoardIsNamed)
{
    temp_folder folder;
    write_file(folder.file("large.txt"), numbers_file());
    terminal_session twk(folder);
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    // Before anything else: which board this is (a line long enough to wrap).
    const std::string shown = twk.unwrapped();
    const std::string named = "twk: the emulated board, board file " + folder.file("board.flash") +
                              " (MLOX640_HOST=linux drives a real board)\nQuorvex MLOX-640 Tarnwick";
    EXPECT_EQ(shown.substr(0, named.size()), named);

    enter_line(twk, "Program 5 large large.txt 3");
    enter_line(twk, "Read +5 back.txt");
    EXPECT_EQ(lines_beginning(twk, "Image 5 into blocks 3 4:"),
              std::vector<std::string>{"Image 5 into blocks 3 4: 100%  348894 of 348894 bytes  done"})
        << twk.screen();
    EXPECT_EQ(lines_beginning(twk, "Image 5 into back.txt:"),
              std::vector<std::string>{"Image 5 into back.txt: 100%  348894 of 348894 bytes  done"})
        << twk.screen();
    EXPECT_EQ(twk.occurrences("##"), 0) << twk.screen();
    EXPECT_EQ(read_file(folder.file("back.txt")), numbers_file());
}

// Chips that take up to a millisecond a word make Program last long enough
// to be caught under way.
TEST(ProgressLine, CtrlCEndsTheLineBeforeTheErrorLine)
{
    temp_folder folder;
    write_file(folder.file("large.txt"), numbers_file());
    terminal_session twk(folder, {{"MLOX640_FAULTS", "busy=1000000"}, {"MLOX640_BOARD_TIME", folder.file("time")}});
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();
    twk.type("Program 5 large large.txt 3");
    twk.keys({"Enter"});
    // Under way: a percent below 100 and the modelled board's time left.
    ASSERT_TRUE(twk.wait_until([&] {
        const std::string line = twk.cursor_line();
        return line.rfind("Image 5 into blocks 3 4: ", 0) == 0 && line.find(" left on the board") != std::string::npos &&
               line.find("100%") == std::string::npos && line.find("  0 of") == std::string::npos;
    })) << twk.screen();
    twk.keys({"C-c"});
    const std::string error = "ERROR: interrupted by SIGINT while writing image 5 into blocks 3 4";
    ASSERT_TRUE(twk.wait_for_count(error, 1)) << twk.screen();
    ASSERT_TRUE(twk.wait_for_line(prompt)) << twk.screen();

    const std::vector<std::string> lines = twk.lines();
    std::size_t at = 0;
    while (at < lines.size() && lines[at].find(error) == std::string::npos)
        ++at;
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(lines[at], error);
    ASSERT_GT(at, 0u);
    // The line above is the progress line as it stood, with the "^C" the
    // terminal echoed behind it.
    EXPECT_EQ(lines[at - 1].rfind("Image 5 into blocks 3 4: ", 0), 0u) << twk.screen();
    EXPECT_NE(lines[at - 1].find(" left on the board"), std::string::npos) << twk.screen();
}

// In a pipe nothing of the line is printed: standard output is the one
// it was before there was a progress line, with its 682 marks for this file.
TEST(ProgressLine, APipeGetsTheMarksByteForByte)
{
    temp_folder folder;
    write_file(folder.file("large.txt"), numbers_file());
    program_run run;
    run.program = twk_path();
    run.input = "Program 5 large large.txt 3\nRead +5 back.txt\n";
    run.folder = folder.path();
    run.environment = {{"MLOX640_BOARD", folder.file("board.flash")}};
    const program_result result = run_program(run);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "Quorvex MLOX-640 Tarnwick [v1.4] (DOS)\n"
                          "PCI Config Mechanism: #1, BIOS version: 2.16\n"
                          "Searching for Quorvex QV4417 device\r"
                          "Found Quorvex QV4417 device on bus:0, slot:12\n"
                          "scanning region 0xB0000000\r"
                          "Expansion ROM BAR mapped to physical memory at 0xB0000000\n"
                          "Searching for flash device\n"
                          "Flash found at 0xb0000000 (16 blocks of size 0x40000)\n"
                          "Scanning Flash blocks for usage\n"
                          "TWK> Writing large.txt into flash: blocks 3 4 \n"
                          "Deleting blocks ready to program:\n"
                          "Deleting block 3 \n"
                          "Deleting block 4 \n"
                          "Calculating checksum\n"
                          "Writing flash image header\n"
                          "Image is Executable AIF file\n"
                          "Image will execute from Flash\n"
                          "padding is 0 bytes\n"
                          "Writing image file\n" +
                              std::string(682, '#') +
                              "\n"
                              "Scanning Flash blocks for usage\n"
                              "TWK> TWK> ");
    EXPECT_EQ(read_file(folder.file("back.txt")), numbers_file());
}

// bmor --restore at a terminal: its line per block comes out clean, the
// progress line wiped before each, and the job's line ends at 100%.
TEST(ProgressLine, RestoreWipesTheLineBeforeEachBlocksLine)
{
    temp_folder folder;
    std::string saved(0x400000, '\xFF');
    saved[0x40000] = 'x';  // block 1 differs from an erased board
    write_file(folder.file("saved.flash"), saved);
    terminal_session bmor(folder, {}, "'" + std::string(bmor_path()) + "' --restore saved.flash");
    ASSERT_TRUE(bmor.wait_for_count("[twk ended: 0]", 1)) << bmor.screen();
    std::vector<std::string> blocks;
    for (const std::string& line : bmor.lines())
        if (line.rfind("Flash block ", 0) == 0 || line.rfind("Restoring from ", 0) == 0)
            blocks.push_back(line);
    std::vector<std::string> expected;
    for (int block = 0; block < 16; ++block)
        expected.push_back("Flash block " + std::to_string(block) +
                           (block == 1 ? " programmed: 1 words" : " kept"));
    expected.push_back("Restoring from saved.flash: 100%  4194304 of 4194304 bytes  done");
    EXPECT_EQ(blocks, expected) << bmor.screen();
    EXPECT_EQ(read_file(folder.file("board.flash")), saved);
}

}  // namespace
