// Read as the shell runs it: its words, the overwrite question, a corrupt
// header, a short block map, and files that come back byte for byte.
#include "shell/command_shell.h"
#include "store/image_header.h"
#include "tests/shell/shell_test_input.h"
#include "tests/store/image_writer_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Five bytes is not a whole number of 32-bit words, so any fill added after them would show up in
// the file.
const std::vector<uint8_t> five_bytes = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4};

// Image 3 sits in block 2 (mask 0x4). open() can be called again to return to that state between
// cases.
class ReadCommand : public testing::Test {
protected:
    void SetUp() override { open(); }
    void open()
    {
        open_flash_board(board, {}, false);
        put_image(board.flash, {.number = 3, .name = "five", .mask = 0x4, .file = five_bytes});
        rescan();
    }
    // The scan's output is captured and dropped.
    void rescan() { printed_by([] { scan_blocks(); }); }
    std::string run(std::string line, const std::string& replies = "")
    {
        // The replies wait on the shell's input while the command runs, answering the overwrite
        // question.
        shell_test_input input(replies);
        return printed_by([&] { dispatch_line(line.data()); });
    }

    flash_board board;
    temp_folder folder;
    std::string out = folder.file("out.bin");
};

TEST_F(ReadCommand, RefusesBadWordsAndCreatesNoFile)
{
    struct refusal {
        std::string arguments;
        std::string message;
    };
    // A word that is no number at all counts as a missing image number, while one starting with +
    // must be digits. 255 and 259 pass as numbers and are merely empty. Extra words are refused
    // and keep their case.
    const refusal cases[] = {
        {"", "ERROR: you must supply an image number\n"},
        {" x O", "ERROR: you must supply an image number\n"},
        {" -1 O", "ERROR: you must supply an image number\n"},
        {" +x O", "ERROR: invalid image number\n"},
        {" +7 O", "ERROR: image 7 is empty\n"},
        // A word that begins with digits must be all digits: "3x" is no 3.
        {" 3x O", "ERROR: invalid image number\n"},
        {" 0x3 O", "ERROR: invalid image number\n"},
        {" 7 O", "ERROR: image 7 is empty\n"},
        {" 255 O", "ERROR: image 255 is empty\n"},
        {" 259 O", "ERROR: image 259 is empty\n"},
        {" 3", "ERROR: you must supply a file name\n"},
        {" 3 O extra", "ERROR: bad option extra\n"},
        {" 3 O Extra more", "ERROR: bad option Extra\n"},
    };
    for (const refusal& c : cases) {
        std::string arguments = c.arguments;
        // The first " O" in every case is the file placeholder, ahead of any option word.
        const std::size_t file = arguments.find(" O");
        if (file != std::string::npos)
            arguments.replace(file, 2, " " + out);
        SCOPED_TRACE(arguments);
        EXPECT_EQ(run("Read" + arguments), c.message);
        // No refused Read leaves a file behind.
        EXPECT_FALSE(file_exists(out));
    }
}

TEST_F(ReadCommand, TakesALeadingPlusAsTheOtherCommandsDo)
{
    // A successful Read prints nothing.
    EXPECT_EQ(run("Read +3 " + out), "");
    EXPECT_EQ(read_file(out), std::string(five_bytes.begin(), five_bytes.end()));
}

TEST_F(ReadCommand, GivesBackTheBytesInTheirOrderAndNoFill)
{
    EXPECT_EQ(run("Read 3 " + out), "");
    EXPECT_EQ(read_file(out), std::string(five_bytes.begin(), five_bytes.end()));
    // The second Read finds the file there and asks first; y lets it write the same five bytes
    // again.
    EXPECT_EQ(run("Read 3 " + out, "y\n"),
              "WARNING: this will overwrite the file " + out + "\nDo you really want to do this (y/N)? ");
    EXPECT_EQ(read_file(out), std::string(five_bytes.begin(), five_bytes.end()));
}

TEST_F(ReadCommand, AsksBeforeOverwritingAndANoKeepsTheFile)
{
    const std::string question = "WARNING: this will overwrite the file " + out +
                                 "\nDo you really want to do this (y/N)? ";
    // A no, an empty line and no input at all each keep the file.
    for (const char* reply : {"n\n", "\n", ""}) {
        write_file(out, "keep me");
        EXPECT_EQ(run("Read 3 " + out, reply), question);
        EXPECT_EQ(read_file(out), "keep me");
    }
    write_file(out, "a longer file that is cut to the image");
    // Yes counts as a yes, and the longer file is cut down to the image's five bytes.
    EXPECT_EQ(run("Read 3 " + out, "Yes\n"), question);
    EXPECT_EQ(read_file(out), std::string(five_bytes.begin(), five_bytes.end()));
}

TEST_F(ReadCommand, CorruptHeaderLeavesFilesAsTheyWere)
{
    // The block map still gives block 2 to image 3, but its signature is gone.
    put_flash_word(board.flash, 2 * test_block + 4, 0x00AA5403);
    // 0x00AA5403 differs from a good header word such as 0x00AA5503 only in its 0x55 byte. The
    // number byte still says 3, yet Read refuses and creates no file.
    EXPECT_EQ(run("Read 3 " + out), "ERROR: image header is corrupt\n");
    EXPECT_FALSE(file_exists(out));
    write_file(out, "keep me");
    // The overwrite question comes before the header is checked, and the existing file survives
    // the error.
    EXPECT_EQ(run("Read 3 " + out, "y\n"), "WARNING: this will overwrite the file " + out +
                                               "\nDo you really want to do this (y/N)? "
                                               "ERROR: image header is corrupt\n");
    EXPECT_EQ(read_file(out), "keep me");
}

TEST_F(ReadCommand, ChecksumErrorIsReportedAfterTheWholeFile)
{
    const std::vector<uint8_t> bytes = counting_bytes(1000);
    put_image(board.flash, {.number = 4, .name = "bad", .mask = 0x100, .file = bytes});
    rescan();
    // Image 4 lies in block 8 (mask 0x100), so this word is at file offset 400. Flipping bit 16 of
    // a little-endian word flips bit 0 of byte 402.
    const int32_t changed = 8 * test_block + 64 + 400;
    const uint32_t old_word = flash_word_at(board.flash, changed);
    put_flash_word(board.flash, changed, old_word ^ 0x00010000);
    char line[80];
    std::snprintf(line, sizeof line, "Checksum error; image checksum is 0x%x, should be 0\n",
                  (old_word ^ 0x00010000) - old_word);
    EXPECT_EQ(run("Read 4 " + out), line);
    std::string expected(bytes.begin(), bytes.end());
    // Read still writes the whole file, damaged byte included, before reporting the checksum.
    expected[402] = static_cast<char>(expected[402] ^ 0x01);
    EXPECT_EQ(read_file(out), expected);
}

TEST_F(ReadCommand, ShortBlockMapEndsTheCopyAfterTheLastBlock)
{
    // test_block + 100 bytes plus the header span blocks 12 and 13 (mask 0x3000).
    const std::vector<uint8_t> bytes = counting_bytes(test_block + 100);
    put_image(board.flash, {.number = 6, .name = "split", .mask = 0x3000, .file = bytes});
    rescan();
    block_map[13] = free_block;  // as if another image had taken it
    // With block 13 gone from the map, the checksum covers block 12 alone. The file holds only the
    // test_block - 64 data bytes that follow the header there.
    const uint32_t sum = flash_sum(board.flash, 12 * test_block, test_block);
    char line[80];
    std::snprintf(line, sizeof line, "Checksum error; image checksum is 0x%x, should be 0\n", sum);
    EXPECT_EQ(run("Read 6 " + out), line);
    EXPECT_EQ(read_file(out), std::string(bytes.begin(), bytes.begin() + test_block - 64));
}

TEST_F(ReadCommand, WhatProgramWroteComesBackByteForByte)
{
    // 44 is the shortest file Program takes, and 45 to 49 step across word boundaries. test_block
    // - 64 exactly fills one block with the header, and test_block spills 64 bytes into a second.
    const std::size_t lengths[] = {44, 45, 46, 47, 48, 49, test_block - 64, test_block, 3 * test_block - 200};
    const std::string in = folder.file("in.bin");
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        // open() resets the board so image 9 is free again for each length.
        open();
        const std::string bytes = image_file_bytes(length);
        write_file(in, bytes);
        // Removing the output first keeps Read from asking about overwriting.
        std::remove(out.c_str());
        const std::string programmed = run("Program 9 round " + in);
        ASSERT_EQ(programmed.find("ERROR"), std::string::npos) << programmed;
        EXPECT_EQ(run("Read 9 " + out), "");
        // EXPECT_TRUE keeps a failure from printing the large strings.
        EXPECT_TRUE(read_file(out) == bytes);
    }
}

}  // namespace
