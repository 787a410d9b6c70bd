// TestBlock, Delete, DeleteBlock and DeleteAll.
#include "board/flash.h"
#include "platform/platform.h"
#include "store/image_header.h"
#include "tests/shell/maintenance_run.h"

#include <gtest/gtest.h>

namespace {

// Block-map entry of a block that no image owns; the expected 16-entry maps below are written with
// it.
constexpr uint8_t F = free_block;
using map_t = std::array<uint8_t, 16>;

// Each test gets a fresh emulated board whose flash vector holds sixteen 0x40000-byte blocks; the
// tests read and change those bytes directly and check block_map, the session's record of which
// image owns each block.
class EraseCommands : public testing::Test {
protected:
    void SetUp() override { open_flash_board(board); }

    // Rebuilds block_map from the flash and throws its message away; the flush moves any buffered
    // output into the capture before it is taken, so none of it spills into the next command's
    // output.
    void scan()
    {
        testing::internal::CaptureStdout();
        scan_blocks();
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }

    // True when every byte of the block is 0xFF, the erased state.
    bool block_erased(int32_t block) const
    {
        const auto start = board.flash.begin() + block * 0x40000;
        return std::all_of(start, start + 0x40000, [](uint8_t b) { return b == 0xFF; });
    }

    // A copy of the block's bytes, to compare after a command that must leave the block alone.
    std::vector<uint8_t> block_bytes(int32_t block) const
    {
        const auto start = board.flash.begin() + block * 0x40000;
        return {start, start + 0x40000};
    }

    flash_board board;
};

// The pattern word at block offset at, worked out byte by byte.
uint32_t pattern_at(uint32_t at)
{
    // Byte i of the word is (at + i) mod 255, lowest byte first, so the bytes run 0 to 254 and
    // wrap: at 252 the bytes are 252, 253, 254, 0, giving 0x00FEFDFC, and at 256 they are 1 to 4,
    // giving 0x04030201.
    return (at % 255) | ((at + 1) % 255) << 8 | ((at + 2) % 255) << 16 | ((at + 3) % 255) << 24;
}

TEST_F(EraseCommands, RefusedCommandsAskNothingAndChangeNothing)
{
    // Image 0 owns block 0 and image 7 blocks 2 and 9.
    put_image(board.flash, {0, "zero", 0x1, counting_bytes(16)});
    // Mask 0x204 sets bits 2 and 9, the blocks image 7 owns.
    put_image(board.flash, {7, "seven", 0x204, counting_bytes(16)});
    scan();
    const map_t map_before = block_map;
    const std::vector<uint8_t> flash_before = board.flash;
    struct refusal_case {
        std::string line;
        std::string output;
    };
    // Block numbers run 0 to 15 and image numbers 0 to 31: 16, 32, negatives and an overflowing
    // word are refused as invalid, while 31 passes the check and only then finds no image. Erase
    // is taken as Delete. A block owned by an image is refused with that image's number.
    const refusal_case cases[] = {
        {"TestBlock", "ERROR: you should supply a block number to test\n"},
        {"TestBlock 16", "ERROR: invalid block number\n"},
        {"TestBlock -1", "ERROR: invalid block number\n"},
        {"TestBlock 99999999999", "ERROR: invalid block number\n"},
        {"TestBlock 9", "ERROR: that block is not free (image # 7)\n"},
        // A word without digits is no number: not block or image 0.
        {"TestBlock free", "ERROR: invalid block number\n"},
        {"TestBlock +", "ERROR: invalid block number\n"},
        {"DeleteBlock", "ERROR: you should supply a block number to delete\n"},
        {"DeleteBlock 16", "ERROR: invalid block number\n"},
        {"DeleteBlock -1", "ERROR: invalid block number\n"},
        {"DeleteBlock 2", "ERROR: that block is not free (image # 7)\n"},
        {"DeleteBlock x", "ERROR: invalid block number\n"},
        {"DeleteBlock -x", "ERROR: invalid block number\n"},
        {"Delete", "ERROR: you should supply an image number to delete\n"},
        {"Erase 32", "ERROR: invalid image number\n"},
        {"Delete -1", "ERROR: invalid image number\n"},
        {"Delete five", "ERROR: invalid image number\n"},
        {"Delete -", "ERROR: invalid image number\n"},
        {"Delete 5", "ERROR: no such image\n"},
        {"Delete 31", "ERROR: no such image\n"},
        // Only a word of decimal digits is a number: one that merely begins
        // with digits would name image or block 0 here.
        {"Delete 0x9", "ERROR: invalid image number\n"},
        {"Delete 0x", "ERROR: invalid image number\n"},
        {"Erase 0a", "ERROR: invalid image number\n"},
        {"Delete +-0", "ERROR: invalid image number\n"},
        {"Delete 0.", "ERROR: invalid image number\n"},
        {"DeleteBlock 0x0", "ERROR: invalid block number\n"},
        {"DeleteBlock 3x", "ERROR: invalid block number\n"},
        {"TestBlock 3a", "ERROR: invalid block number\n"},
        {"TestBlock 0e1", "ERROR: invalid block number\n"},
        {"TestBlock ++3", "ERROR: invalid block number\n"},
    };
    // The trace is cleared for each case, so that wrote_anything sees only that command's bus
    // accesses.
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.line);
        board.trace.clear();
        // A waiting "y" must not be read: nothing is asked.
        EXPECT_EQ(run_command_line(c.line, "y\n"), c.output);
        EXPECT_FALSE(wrote_anything(board.trace));
        EXPECT_EQ(block_map, map_before);
    }
    // The bytes are compared once, at the end; a stray write in any case would show here.
    EXPECT_TRUE(board.flash == flash_before);
}

TEST_F(EraseCommands, AnswerNoChangesNothing)
{
    put_image(board.flash, {0, "zero", 0x1, counting_bytes(16)});
    scan();
    const map_t map_before = block_map;
    const std::vector<uint8_t> flash_before = board.flash;
    // A leading "+" is part of a number: "+0" is image 0, which exists, so
    // the question comes.
    for (const char* line : {"TestBlock 3", "Delete +0", "Delete 0", "DeleteBlock +3", "DeleteAll"}) {
        SCOPED_TRACE(line);
        board.trace.clear();
        // The whole output is the question: after the no, the command prints nothing more.
        EXPECT_EQ(run_command_line(line, "n\n"), question);
        EXPECT_FALSE(wrote_anything(board.trace));
        EXPECT_EQ(block_map, map_before);
    }
    EXPECT_TRUE(board.flash == flash_before);
}

TEST_F(EraseCommands, TestBlockLeavesThePatternInAGoodBlock)
{
    open_flash_board(board, {}, false);  // 65536 programs: no trace
    // Old zeros in the block and its neighbours, so that the pattern needs
    // the erase first and the neighbours show any stray erase.
    std::fill(board.flash.begin() + 2 * 0x40000, board.flash.begin() + 5 * 0x40000, 0);

    // The command erases the block, writes the pattern, reads it back, and reports success only
    // when every word matches.
    EXPECT_EQ(run_command_line("TestBlock 3", "y\n"),
              question +
                  "deleting block 3\nWriting test pattern to block 3\nReading test pattern from block 3\n"
                  "Flash test of block 3 worked\n");
    // Offset 0 holds pattern bytes 0 to 3, the lowest in the low bits.
    EXPECT_EQ(flash_word_at(board.flash, 3 * 0x40000), 0x03020100u);
    EXPECT_EQ(flash_word_at(board.flash, 3 * 0x40000 + 252), 0x00FEFDFCu);
    EXPECT_EQ(flash_word_at(board.flash, 3 * 0x40000 + 256), 0x04030201u);
    // Every word of the block is checked against pattern_at, 65536 words in all.
    for (uint32_t at = 0; at < 0x40000; at += 4)
        ASSERT_EQ(flash_word_at(board.flash, static_cast<int32_t>(3 * 0x40000 + at)), pattern_at(at)) << at;
    // Though it now holds the pattern, the block stays free in the map.
    EXPECT_EQ(block_map[3], F);
    // Its neighbours are untouched.
    EXPECT_EQ(flash_word_at(board.flash, 3 * 0x40000 - 4), 0u);
    EXPECT_EQ(flash_word_at(board.flash, 4 * 0x40000), 0u);
}

TEST_F(EraseCommands, TestBlockInBlock0GoesThroughTheExchange)
{
    open_flash_board(board, {}, false);
    EXPECT_EQ(run_command_line("TestBlock 0", "y\n"),
              question +
                  "deleting block 0\nWriting test pattern to block 0\nReading test pattern from block 0\n"
                  "Flash test of block 0 worked\n");
    // Logical offset 0 lies at physical 32.
    EXPECT_EQ(board.flash[32], 0x00);
    // Pattern byte 1 follows at physical 33.
    EXPECT_EQ(board.flash[33], 0x01);
    EXPECT_EQ(board.flash[0], 32);
}

// The emulated machine's host, with the byte of lane 0 reading 0 in the
// pattern words at some offsets of block 3, as a cell that the erase and
// the program leave at 0 would read.
const host_operations* emulated_host = nullptr;
// Base address of the flash window, set by the test, so that linear addresses can be matched to
// block offsets.
uint32_t zero_lane_window = 0;
// Ten offsets in ascending order; only the first four, 4, 8, 0x100 and 0x3F8, are expected in the
// report.
const uint32_t zero_lane_offsets[] = {4, 8, 0x100, 0x3F8, 0x1000, 0x2000, 0x10000, 0x20000, 0x30000, 0x3FFF8};

// Forwards every read to the emulated host and clears the low byte only at the listed offsets of
// block 3, and only when the word already reads as the pattern, so just the reads made after the
// pattern is in place see the zero lane.
uint32_t read_with_zero_lane(uint32_t linear)
{
    const uint32_t value = emulated_host->read_word(linear);
    for (uint32_t at : zero_lane_offsets) {
        if (linear == zero_lane_window + 3 * 0x40000 + at && value == pattern_at(at))
            return value & 0xFFFFFF00;
    }
    return value;
}

TEST_F(EraseCommands, TestBlockShowsTheFirstFourMismatchesWithFlashOffsets)
{
    open_flash_board(board, {}, false);
    // The emulated host is kept so that the wrapper can forward to it and so that it can be put
    // back.
    emulated_host = current_host;
    zero_lane_window = flash_window;
    // Only reads are wrapped; interrupts and writes go straight to the emulated host.
    const host_operations zero_lane{emulated_host->software_interrupt, read_with_zero_lane, emulated_host->write_word};
    install_host(&zero_lane);
    const std::string shown = run_command_line("TestBlock 3", "y\n");
    // Put back at once, before the checks, so the wrapped host serves only this one command.
    install_host(emulated_host);

    std::string expected = question +
                           "deleting block 3\nWriting test pattern to block 3\nReading test pattern from block 3\n";
    // Expected report: one two-line entry for each of the first four offsets, giving the flash
    // offset, the value read with its low byte cleared, and the pattern word.
    for (int i = 0; i < 4; ++i) {
        char pair[160];
        const uint32_t should = pattern_at(zero_lane_offsets[i]);
        std::snprintf(pair, sizeof pair,
                      "ERROR: test pattern does not match (offset = 0x%x)\n\tValue is 0x%08x, should be 0x%08x\n",
                      3 * 0x40000 + zero_lane_offsets[i], should & 0xFFFFFF00, should);
        expected += pair;
    }
    EXPECT_EQ(shown, expected);
    EXPECT_NE(shown.find("(offset = 0xc0004)"), std::string::npos);
}

TEST_F(EraseCommands, TestBlockReportsAWornLaneOnEveryWordButShowsFour)
{
    emulated_faults faults;
    // In the expected values byte 1 of every word reads 0xFF, the erased value, while the other
    // three bytes match: that pattern byte never lands, so every word mismatches and the report
    // stops after four.
    faults.lost_write.push_back({0x2, 3});
    open_flash_board(board, faults, false);
    EXPECT_EQ(run_command_line("TestBlock 3", "y\n"),
              question +
                  "deleting block 3\nWriting test pattern to block 3\nReading test pattern from block 3\n"
                  "ERROR: test pattern does not match (offset = 0xc0000)\n\tValue is 0x0302ff00, should be 0x03020100\n"
                  "ERROR: test pattern does not match (offset = 0xc0004)\n\tValue is 0x0706ff04, should be 0x07060504\n"
                  "ERROR: test pattern does not match (offset = 0xc0008)\n\tValue is 0x0b0aff08, should be 0x0b0a0908\n"
                  "ERROR: test pattern does not match (offset = 0xc000c)\n\tValue is 0x0f0eff0c, should be 0x0f0e0d0c\n");
}

TEST_F(EraseCommands, DeleteErasesTheBlocksOfItsImageAndNothingElse)
{
    struct delete_case {
        const char* what;
        std::string line;
        uint32_t mask;
        uint8_t number;
        std::string erased;
    };
    // Masks read bit n as block n: 0x1C is blocks 2 to 4, 0x26 is blocks 1, 2 and 5, 0x9 is blocks
    // 0 and 3, 0x7 is blocks 0 to 2. Erase 6 shows that Erase works as Delete. The erased blocks
    // are listed in ascending order, each followed by a blank.
    const delete_case cases[] = {
        {"three adjacent blocks", "Delete 6", 0x1C, 6, "2 3 4 "},
        {"blocks with a gap", "Erase 6", 0x26, 6, "1 2 5 "},
        {"blocks 0 and 3", "Delete 6", 0x9, 6, "0 3 "},
        {"image 31", "Delete 31", 0x7, 31, "0 1 2 "},
    };
    for (const delete_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board for each case, so that no case sees another's erases.
        open_flash_board(board);
        put_image(board.flash, {c.number, "victim", c.mask, counting_bytes(0x40000)});
        // The bystander owns block 15 (0x8000) and the neighbour blocks 6 and 14 (0x4040), outside
        // every victim mask.
        put_image(board.flash, {9, "bystander", 0x8000, counting_bytes(64)});
        put_image(board.flash, {7, "neighbour", 0x4040, counting_bytes(0x40000)});
        scan();
        const std::vector<uint8_t> before = board.flash;

        // After the erases the command rescans, so its output ends with the scanning line.
        EXPECT_EQ(run_command_line(c.line, "y\n"), question + "Deleting flash blocks: " + c.erased + "\n" + scanning);
        // Blocks in the mask must be erased and free in the map; every other block must keep its
        // bytes exactly.
        for (int32_t block = 0; block < 16; ++block) {
            if (c.mask >> block & 1) {
                EXPECT_TRUE(block_erased(block)) << block;
                EXPECT_EQ(block_map[static_cast<std::size_t>(block)], F) << block;
            } else {
                const auto start = static_cast<std::ptrdiff_t>(block) * 0x40000;
                EXPECT_TRUE(std::equal(before.begin() + start, before.begin() + start + 0x40000,
                                       board.flash.begin() + start))
                    << block;
            }
        }
        // The rescan gives the other images their blocks back.
        EXPECT_EQ(block_map[15], 9);
        EXPECT_EQ(block_map[6], 7);
        EXPECT_EQ(block_map[14], 7);
    }
}

// Two images with one number: the block map gives both to it, and the
// header found first names only its own blocks. Delete erases that image;
// the other keeps every byte and shows in the rescan, whole.
TEST_F(EraseCommands, DeleteLeavesAnImageThatSharesTheNumber)
{
    struct clash_case {
        const char* what;
        uint32_t deleted_mask;  // the mask of the image whose header comes first
        uint32_t other_mask;
        std::size_t other_size;
        std::string erased;
        uint32_t erased_mask;
    };
    // First case: the new image owns block 5 and the old one blocks 6 to 8, since its 0x80000
    // bytes and header spill into a third block; only block 5 goes. Second case: the new mask 0x70
    // also claims block 6, the old image's only block; blocks 4 and 5 go and block 6 keeps its
    // bytes.
    const clash_case cases[] = {
        {"a one-block image before an older one", 0x20, 0x1C0, 0x80000, "5 ", 0x20},
        {"a mask that claims the other image's block", 0x70, 0x40, 100, "4 5 ", 0x30},
    };
    for (const clash_case& c : cases) {
        SCOPED_TRACE(c.what);
        open_flash_board(board);
        put_image(board.flash, {5, "old", c.other_mask, counting_bytes(c.other_size)});
        put_image(board.flash, {5, "new", c.deleted_mask, counting_bytes(100)});
        scan();
        const std::vector<uint8_t> before = board.flash;

        EXPECT_EQ(run_command_line("Delete 5", "y\n"), question + "Deleting flash blocks: " + c.erased + "\n" + scanning);
        for (int32_t block = 0; block < 16; ++block) {
            const auto start = static_cast<std::ptrdiff_t>(block) * 0x40000;
            if (c.erased_mask >> block & 1)
                EXPECT_TRUE(block_erased(block)) << block;
            else
                EXPECT_TRUE(std::equal(before.begin() + start, before.begin() + start + 0x40000,
                                       board.flash.begin() + start))
                    << block;
        }
        // After the rescan, number 5 maps to exactly the old image's blocks.
        EXPECT_EQ(blocks_of_image(5), c.other_mask);
        // No checksum error in the listing: the old image survived whole.
        EXPECT_EQ(run_command_line("List").find("Checksum error"), std::string::npos);
    }
}

TEST_F(EraseCommands, DeleteWithABadChecksumErasesOnlyTheFirstBlock)
{
    // Mask 0x18 is blocks 3 and 4; 0x50000 bytes run on into block 4.
    put_image(board.flash, {4, "broken", 0x18, counting_bytes(0x50000)});
    // Adding 1 to a data word in block 4 breaks the image's checksum without touching block 3.
    put_flash_word(board.flash, 4 * 0x40000 + 0x100, flash_word_at(board.flash, 4 * 0x40000 + 0x100) + 1);
    scan();
    const std::vector<uint8_t> second_block = block_bytes(4);
    // With the checksum bad, the mask is not followed: only block 3, the image's first block, is
    // erased, and the warning names it.
    EXPECT_EQ(run_command_line("Delete 4", "y\n"),
              question + "WARNING: Bad checksum; only deleting first block (block no 3)\n\n" + scanning);
    EXPECT_TRUE(block_erased(3));
    EXPECT_TRUE(block_bytes(4) == second_block);
    // Block 4 keeps its data, but with no header left to claim it, the rescan shows it free.
    EXPECT_EQ(block_map, (map_t{F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}));
}

TEST_F(EraseCommands, DeleteBlockClearsAFreeBlockAndRescans)
{
    put_image(board.flash, {2, "keep", 0x1, counting_bytes(16)});
    // Data that belongs to no image.
    put_flash_word(board.flash, 5 * 0x40000 + 0x40, 0x01020304);
    // A zero in the block's last word, so the erase must reach the end of the block.
    put_flash_word(board.flash, 5 * 0x40000 + 0x3FFFC, 0);
    scan();
    block_map[0] = 0;  // stale: the rescan puts it right
    // An upper-case Y counts as yes.
    EXPECT_EQ(run_command_line("DeleteBlock 5", "Y\n"), question + "Delete flash block 5\n" + scanning);
    EXPECT_TRUE(block_erased(5));
    // The rescan has given block 0 back to image 2.
    EXPECT_EQ(block_map[0], 2);
}

TEST_F(EraseCommands, DeleteAllKeepsBlock0)
{
    // Image 0 owns blocks 0 and 1 (mask 0x3); image 5 owns block 10 (0x400).
    put_image(board.flash, {0, "boot", 0x3, counting_bytes(0x40000)});
    put_image(board.flash, {5, "other", 0x400, counting_bytes(16)});
    // A zero in the last word of block 15, so the erases must reach the end of the last block.
    put_flash_word(board.flash, 15 * 0x40000 + 0x3FFFC, 0);
    scan();
    const std::vector<uint8_t> block_0 = block_bytes(0);
    // The reply "yes" counts as yes, as would any reply whose first character is y or Y.
    EXPECT_EQ(run_command_line("DeleteAll", "yes\n"),
              question + "Deleting flash blocks: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \n");
    EXPECT_TRUE(block_bytes(0) == block_0);
    for (int32_t block = 1; block < 16; ++block)
        EXPECT_TRUE(block_erased(block)) << block;
    // No rescan: only the erases changed the map.
    EXPECT_EQ(block_map, (map_t{0, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}));

    // Block 0's mask still names block 1: a rescan gives it back, and the
    // image no longer sums to 0.
    scan();
    // Image 0's header, kept in block 0, still claims block 1.
    EXPECT_EQ(block_map[1], 0);
    const std::string listed = run_command_line("List");
    EXPECT_NE(listed.find("Image 0 \"boot            \" Length 262208 bytes, Map 0x00000003\nChecksum error"),
              std::string::npos)
        << listed;
}

// Erase confirms written at the start of block.
int erases_of(const std::vector<bus_access>& trace, int32_t block)
{
    // Counts trace entries that write the erase confirm value 0xD0D0D0D0 at the block's first
    // offset.
    return static_cast<int>(std::count_if(trace.begin(), trace.end(), [block](const bus_access& a) {
        return a.kind == 'W' && a.value == 0xD0D0D0D0 && a.offset == static_cast<uint32_t>(block) * 0x40000;
    }));
}

TEST_F(EraseCommands, DeleteAllAndDeleteBlockEraseOnlyBlocksThatHoldData)
{
    // Image 0's header claims block 6 as well, which reads erased.
    put_image(board.flash, {0, "boot", 0x41, counting_bytes(16)});
    // Block 3 holds one stray word and block 9 one cleared bit at its end; every other block from
    // 1 up reads erased.
    put_flash_word(board.flash, 3 * 0x40000 + 0x1000, 0x12345678);
    put_flash_word(board.flash, 9 * 0x40000 + 0x3FFFC, 0x7FFFFFFF);  // one 0 bit
    scan();
    // The scan gives block 6 to image 0 although it holds nothing.
    ASSERT_EQ(block_map[6], 0);
    board.trace.clear();
    EXPECT_EQ(run_command_line("DeleteAll", "y\n"),
              question + "Deleting flash blocks: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \n");
    // Only blocks 3 and 9 get an erase: block 0 is never erased, and blocks that already read
    // erased are skipped.
    for (int32_t block = 0; block < 16; ++block)
        EXPECT_EQ(erases_of(board.trace, block), block == 3 || block == 9 ? 1 : 0) << block;
    for (int32_t block = 1; block < 16; ++block)
        EXPECT_TRUE(block_erased(block)) << block;
    // As an erase would: the block that read erased is free in the map too.
    EXPECT_EQ(block_map, (map_t{0, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}));

    put_flash_word(board.flash, 11 * 0x40000 + 0x100, 0xFFFFFFFE);  // one 0 bit
    // DeleteBlock on the erased block 4 writes nothing at all, yet it still reports and rescans;
    // block 11, with one cleared bit, gets exactly one erase.
    for (const int32_t block : {4, 11}) {
        board.trace.clear();
        EXPECT_EQ(run_command_line("DeleteBlock " + std::to_string(block), "y\n"),
                  question + "Delete flash block " + std::to_string(block) + "\n" + scanning);
        EXPECT_EQ(erases_of(board.trace, block), block == 11 ? 1 : 0);
        EXPECT_EQ(wrote_anything(board.trace), block == 11);
        EXPECT_TRUE(block_erased(block));
    }
}

TEST_F(EraseCommands, AStuckChipEndsEveryCommandWithoutHanging)
{
    emulated_faults faults;
    // Lane 1 stuck: the chips never answer ready.
    faults.stuck = 0x2;
    open_flash_board(board, faults, false);
    // The erase in TestBlock fails, and the command ends with an error instead of waiting for
    // ever.
    EXPECT_EQ(run_command_line("TestBlock 3", "y\n"), question + "deleting block 3\nERROR: erasing flash block 3\n");

    // The map is left as it was; DeleteAll asks nothing and erases nothing.
    block_map[4] = 3;
    block_map[9] = 3;
    // With the flash not responding, DeleteAll refuses before it asks, so the waiting y is never
    // read.
    EXPECT_EQ(run_command_line("DeleteAll", "y\n"), "ERROR: the flash is not responding\n");
    EXPECT_EQ(block_map[4], 3);
    EXPECT_EQ(block_map[9], 3);
}

}  // namespace
