// Program as the shell runs it: its words, their checks in order, and what
// reaches the writer.
#include "shell/command_shell.h"
#include "store/image_header.h"
#include "tests/store/image_writer_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Every test starts with image 3 in block 0 and image 1 in block 4, the scan's output thrown away
// and an empty bus trace. A 300-byte image file waits at path, so the lowest free block is 1.
class ProgramCommand : public testing::Test {
protected:
    void SetUp() override
    {
        open_flash_board(board);
        // Image 3 in block 0, image 1 in block 4.
        put_image(board.flash, {.number = 3, .name = "three", .mask = 0x1, .file = counting_bytes(50)});
        put_image(board.flash, {.number = 1, .name = "one", .mask = 0x10, .file = counting_bytes(50)});
        printed_by([] { scan_blocks(); });
        board.trace.clear();
        write_file(path, image_file_bytes(300));
    }
    std::string run(std::string line)
    {
        // The line is taken by value, so dispatch_line is handed the copy's own writable buffer.
        return printed_by([&] { dispatch_line(line.data()); });
    }

    flash_board board;
    temp_folder folder;
    // Members are built in declaration order, so folder must stay declared ahead of path.
    std::string path = folder.file("boot.aif");
};

TEST_F(ProgramCommand, RefusesBadWordsBeforeTouchingTheFlash)
{
    struct refusal {
        std::string arguments;
        std::string message;
    };
    // The cases follow the order in which Program checks its words: number, use, name, file,
    // block, options. Options are reported in lower case. 4294967299 is 2^32 + 3, which a 32-bit
    // wrap would turn into 3, an image in use.
    const refusal cases[] = {
        {"", "ERROR: you should supply an image number\n"},
        {" 3", "ERROR: image number already in use\n"},
        {" 5", "ERROR: you should supply an image name\n"},
        {" 5 boot", "ERROR: you should supply a file name\n"},
        {" 5 boot F 16", "ERROR: invalid block number\n"},
        {" 5 boot F 99999999999", "ERROR: invalid block number\n"},
        {" 5 boot F 4", "ERROR: block in use by image 1\n"},
        {" 5 boot F 0 noboot", "ERROR: block in use by image 3\n"},
        {" 5 boot F Fast", "ERROR: bad option fast\n"},
        {" 5 boot F -1", "ERROR: bad option -1\n"},
        {" 5 boot F 2 NOBOOTS", "ERROR: bad option noboots\n"},
        // A word that begins with a digit is a block number, all digits.
        {" 5 boot F 2x", "ERROR: invalid block number\n"},
        {" 5 boot F 0x2", "ERROR: invalid block number\n"},
        // Numbers the flash cannot tell apart, or that Delete cannot reach.
        {" 31 boot F", "ERROR: invalid image number\n"},
        {" -1 boot F", "ERROR: invalid image number\n"},
        {" 255", "ERROR: invalid image number\n"},
        {" 259", "ERROR: invalid image number\n"},
        {" 4294967299 boot F", "ERROR: invalid image number\n"},
    };
    for (const refusal& c : cases) {
        std::string arguments = c.arguments;
        // find returns the first match, which is the file placeholder even when an option such as
        // Fast also follows " F".
        const std::size_t file = arguments.find(" F");
        if (file != std::string::npos)
            arguments.replace(file, 2, " " + path);
        SCOPED_TRACE(arguments);
        EXPECT_EQ(run("Program" + arguments), c.message);
        EXPECT_FALSE(flash_was_written(board.trace));
    }
}

TEST_F(ProgramCommand, WritesFromTheBlockAndWithTheFlagTheWordsGive)
{
    struct accepted {
        std::string arguments;  // behind the file name
        int32_t number;
        int32_t block;
        uint32_t flags;
    };
    // A missing block means the lowest free one, 1, and a leading zero still reads as 2. Options
    // ignore case, and a word after noboot is passed over.
    const accepted cases[] = {
        {"", 5, 1, 0},
        {" 02", 5, 2, 0},
        {" NoBoot", 5, 1, 1},
        {" 6 noboot extra", 5, 6, 1},
        {" 15", 30, 15, 0},
    };
    for (const accepted& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Calling SetUp again restores the two images on a fresh board, since the previous case
        // wrote its own image.
        SetUp();
        const std::string output = run("Program " + std::to_string(c.number) + " boot " + path + c.arguments);
        EXPECT_NE(output.find("Writing " + path + " into flash block " + std::to_string(c.block) + "\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
        const int32_t base = c.block * test_block;
        // The second header word holds the image number in its low byte, and the header_flags word
        // is 1 only for noboot.
        EXPECT_EQ(flash_word_at(board.flash, base + 4) & 0xFF, static_cast<uint32_t>(c.number));
        EXPECT_EQ(flash_word_at(board.flash, base + header_flags), c.flags);
        EXPECT_EQ(first_block_of(c.number), c.block);
    }
}

TEST_F(ProgramCommand, ImageNumberIsAWordOfDigits)
{
    // Anything but digits (after an optional "+") is no image number: not
    // image 0, nor the number its first digits make.
    for (const std::string word : {"x", "+", "-x", "+-1", "0x", "0x9", "2a", "1.5"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(run("Program " + word + " boot " + path), "ERROR: invalid image number\n");
        // Neither image 0 nor image 2 may appear, which reading only the leading digits of words
        // such as 0x9 or 2a would produce.
        EXPECT_EQ(first_block_of(0), -1);
        EXPECT_EQ(first_block_of(2), -1);
    }
    // +0 is image 0 and takes block 1. The plain 0 that follows is refused as in use, showing that
    // both words name the same image.
    const std::string output = run("Program +0 boot " + path);
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    EXPECT_EQ(first_block_of(0), 1);
    EXPECT_EQ(run("Program 0 boot " + path), "ERROR: image number already in use\n");
}

}  // namespace
