// List and ListBlocks.
#include "board/flash.h"
#include "store/image_header.h"
#include "tests/shell/maintenance_run.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a freshly opened board from SetUp. The tests call scan() before a command, as
// start-up would. They then clear the bus trace so that only the command's own accesses are
// checked.
class ListCommands : public testing::Test {
protected:
    void SetUp() override { open_flash_board(board); }

    // Scans the flash as start-up does; the scan's lines are not wanted.
    std::string scan()
    {
        testing::internal::CaptureStdout();
        scan_blocks();
        // Flushing before the capture ends makes sure output still held in stdout's buffer is part
        // of the returned text.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Formats the first five words of a block (offsets 0, 4, 8, 12 and 16) the way ListBlocks
    // prints them: 0x, eight hex digits and a space. Block 5's third word, for example, is read at
    // 5 * 0x40000 + 8.
    std::string block_words(int32_t block)
    {
        std::string text;
        char word[16];
        for (int32_t at = 0; at < 20; at += 4) {
            std::snprintf(word, sizeof word, "0x%08x ", flash_word_at(board.flash, block * 0x40000 + at));
            text += word;
        }
        return text;
    }

    flash_board board;
};

const std::string listing = "Listing images in Flash\n";

TEST_F(ListCommands, ListWithoutImagesPrintsOnlyItsTitle)
{
    scan();
    board.trace.clear();
    EXPECT_EQ(run_command_line("List"), listing);
    // Dir gives the same output as List.
    EXPECT_EQ(run_command_line("Dir"), listing);
    EXPECT_FALSE(wrote_anything(board.trace));
}

TEST_F(ListCommands, ListShowsImagesByNumberAndChecksEach)
{
    // The Length printed adds the 64-byte header to the file, so 200 bytes show as 264 and 0x40000
    // bytes as 262208. The fifth field set to true is what List shows as Noboot.
    put_image(board.flash, {3, "boot", 0x20, counting_bytes(200), true});
    put_image(board.flash, {1, "kernel", 0x180, counting_bytes(0x40000)});
    put_image(board.flash, {30, "last shown", 0x1, counting_bytes(3)});
    // Image 31 is stored but must not appear in the listing; its absence from the expected lines
    // is the check.
    put_image(board.flash, {31, "hidden", 0x2, counting_bytes(8)});
    // Image 7's data is damaged.
    put_image(board.flash, {7, "damaged", 0x4000, counting_bytes(40)});
    // Mask 0x4000 puts image 7 in block 14, and offset 64 is the first data word after the header.
    // Taking 0x20 from it leaves the image's sum at 0 - 0x20, printed as 0xffffffe0.
    put_flash_word(board.flash, 14 * 0x40000 + 64, flash_word_at(board.flash, 14 * 0x40000 + 64) - 0x20);
    scan();
    board.trace.clear();
    // Images come out by number, not by block: kernel's mask 0x180 puts it in blocks 7 and 8, yet
    // it comes before boot in block 5.
    EXPECT_EQ(run_command_line("List"),
              listing +
                  "Image 1 \"kernel          \" Length 262208 bytes, Map 0x00000180\n"
                  "Image 3 \"boot            \" Length 264 bytes, Map 0x00000020 Noboot\n"
                  "Image 7 \"damaged         \" Length 104 bytes, Map 0x00004000\n"
                  "Checksum error; image checksum is 0xffffffe0, should be 0\n"
                  "Image 30 \"last shown      \" Length 67 bytes, Map 0x00000001\n");
    // Listing reads the flash and writes nothing to it.
    EXPECT_FALSE(wrote_anything(board.trace));
    // The header buffer holds the last image listed.
    EXPECT_EQ(header_buffer[header_number], 30);
}

TEST_F(ListCommands, OverlapMessageRunsIntoWhatFollows)
{
    // Image 1 in block 0 also claims block 3, which image 4 owns as well;
    // image 4's data lies in block 2 alone, so its walk still sums to 0.
    put_image(board.flash, {1, "first", 0x9, counting_bytes(100)});
    put_image(board.flash, {4, "second", 0xC, counting_bytes(100)});
    put_image(board.flash, {5, "third", 0x20, counting_bytes(4)});
    // Mask 0x9 is blocks 0 and 3 and mask 0xC is blocks 2 and 3, so the scan reports block 3 once,
    // after its title line.
    EXPECT_EQ(scan(), scanning + "ERROR: Two images own block 3\n");
    // The message is kept word for word as List prints it. It has no newline, so whatever List
    // prints next starts right after it.
    const std::string overlap = "ERROR: Some blocks in this image have are also allocated to earlier images";
    const std::string first_lines = listing +
                                    "Image 1 \"first           \" Length 164 bytes, Map 0x00000009\n"
                                    "Image 4 \"second          \" Length 164 bytes, Map 0x0000000c\n";
    EXPECT_EQ(run_command_line("List"),
              first_lines + overlap + "Image 5 \"third           \" Length 68 bytes, Map 0x00000020\n");

    // When the later image's data runs into the contested block, the
    // checksum error follows the message on the same line.
    open_flash_board(board);
    put_image(board.flash, {1, "first", 0x9, counting_bytes(100)});
    // With 0x40000 bytes plus the 64-byte header, image 4 fills block 2 and puts its last 64 bytes
    // in block 3.
    put_image(board.flash, {4, "second", 0xC, counting_bytes(0x40000)});
    scan();
    // The expected checksum is the negation of those 16 words, since List's walk over image 4
    // leaves them out of what would otherwise sum to 0.
    uint32_t missing = 0;
    for (int32_t at = 0; at < 64; at += 4)
        missing += flash_word_at(board.flash, 3 * 0x40000 + at);
    char checksum[80];
    std::snprintf(checksum, sizeof checksum, "Checksum error; image checksum is 0x%x, should be 0\n", 0u - missing);
    EXPECT_EQ(run_command_line("List"), listing +
                                            "Image 1 \"first           \" Length 164 bytes, Map 0x00000009\n"
                                            "Image 4 \"second          \" Length 262208 bytes, Map 0x0000000c\n" +
                                            overlap + checksum);
}

TEST_F(ListCommands, ListBlocksShowsOwnersAndFirstWords)
{
    // Mask 0x3 is blocks 0 and 1, 0x1000 is block 12 and 0x8000 is block 15.
    put_image(board.flash, {1, "first", 0x3, counting_bytes(0x40000)});
    put_image(board.flash, {31, "hidden", 0x1000, counting_bytes(8)});
    put_image(board.flash, {200, "big number", 0x8000, counting_bytes(8)});
    // Left-over data in a block that no image claims.
    put_flash_word(board.flash, 5 * 0x40000 + 8, 0x00010203);
    scan();
    board.trace.clear();
    std::string expected;
    for (int32_t block = 0; block < 16; ++block) {
        char owner[32];
        std::snprintf(owner, sizeof owner, "%2d: ", block);
        expected += owner;
        // "(Image  1) " and "(Unused)   " are both 11 characters. The number is padded to two
        // places, so 200 makes its field one character wider.
        expected += block == 0 || block == 1 ? "(Image  1) "
                    : block == 12           ? "(Image 31) "
                    : block == 15           ? "(Image 200) "
                                            : "(Unused)   ";
        expected += block_words(block) + "\n";
    }
    const std::string shown = run_command_line("ListBlocks");
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(wrote_anything(board.trace));
    // Block 0's words come through the exchange: they are the header's.
    EXPECT_EQ(shown.substr(0, 48), " 0: (Image  1) 0xeb00000e 0x00aa5501 0x00000003 ");
    // An unclaimed block still shows its words: erased flash reads 0xffffffff, and the left-over
    // word appears third.
    EXPECT_NE(shown.find(" 5: (Unused)   0xffffffff 0xffffffff 0x00010203 0xffffffff 0xffffffff \n"),
              std::string::npos);
}

}  // namespace
