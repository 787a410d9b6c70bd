// Boards whose headers do not agree with each other: a restore cut before
// its last word, a header whose mask and length no writer makes, and two
// intact headers that claim the same block. Each is run through the
// installed programs and checked on the board file's bytes, every block.
#include "tests/reliability/board_files.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <string>
#include <vector>

using namespace reliability;

namespace {

// The blocks (bit k for block k) whose bytes differ between two boards.
uint32_t blocks_changed(const std::string& before, const std::string& after)
{
    uint32_t changed = 0;
    for (int block = 0; block < 16; ++block) {
        const std::size_t start = static_cast<std::size_t>(block) * block_bytes;
        if (before.compare(start, block_bytes, after, start, block_bytes) != 0)
            changed |= uint32_t{1} << block;
    }
    return changed;
}

std::vector<uint8_t> as_bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

void put_word(std::string& board, int32_t offset, uint32_t value)
{
    std::vector<uint8_t> flash = as_bytes(board);
    put_flash_word(flash, offset, value);
    board.assign(flash.begin(), flash.end());
}

program_result run_in(const temp_folder& folder, const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input, const std::string& faults = "")
{
    return run_on_board(folder, program, arguments, input, faults);
}

// Image 0 in block 0, image 1 in block 1, image 7 in blocks 7 and 8;
// image 3 in block 3 in the backup only.
struct restore_board {
    temp_folder folder;
    std::string saved;  // the backup: image 3 in block 3
    std::string now;    // the flash after Delete 3

    restore_board()
    {
        std::vector<uint8_t> flash(board_bytes, 0xFF);
        put_image(flash, {0, "a", 0x0001, counting_bytes(8893)});
        put_image(flash, {1, "a", 0x0002, counting_bytes(8893)});
        put_image(flash, {3, "three", 0x0008, counting_bytes(8893)});
        put_image(flash, {7, "big", 0x0180, as_bytes(copied_image_file(300000, 7))});
        saved.assign(flash.begin(), flash.end());
        write_file(folder.file("backup.flash"), saved);
        now = saved;
        now.replace(3 * block_bytes, block_bytes, block_bytes, '\xff');
        write_file(folder.file("board.flash"), now);
    }
    std::string board() const { return read_file(folder.file("board.flash")); }
};

TEST(HeaderDamage, ARestoreCutShortLeavesNoHeaderThatClaimsOtherBlocks)
{
    restore_board b;
    // Killed after the second word programmed into block 3, the block that
    // gets image 3's header back.
    const program_result cut = run_in(b.folder, "bmor", {"--restore", "backup.flash"}, "", "kill-after-programs=2");
    ASSERT_EQ(cut.signal, SIGKILL) << cut.out << cut.err;
    const std::string after_cut = b.board();
    EXPECT_EQ(blocks_changed(b.now, after_cut), 0x0008u);
    // The signature is not in flash: block 3 claims nothing.
    EXPECT_EQ(flash_word_at(as_bytes(after_cut), 3 * static_cast<int32_t>(block_bytes) + 4), 0xFFFFFFFFu);

    const program_result listed = run_in(b.folder, "twk", {}, "List\nDelete 3\n");
    EXPECT_NE(listed.out.find("Image 7 \"big "), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("Two images own"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("ERROR: no such image\n"), std::string::npos) << listed.out;
    EXPECT_EQ(b.board(), after_cut);

    // The restore run again brings every block back.
    const program_result restored = run_in(b.folder, "bmor", {"--restore", "backup.flash"}, "");
    EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
    EXPECT_EQ(b.board(), b.saved);
}

// The board a restore cut after a header's first two words left before
// the signature went last: entry and signature in block 3, its mask,
// checksum and length erased.
std::string torn_header_board(const restore_board& b)
{
    std::string board = b.now;
    put_word(board, 3 * static_cast<int32_t>(block_bytes), flash_word_at(as_bytes(b.saved), 3 * 0x40000));
    put_word(board, 3 * static_cast<int32_t>(block_bytes) + 4, 0x00AA5503);
    return board;
}

TEST(HeaderDamage, AnImageIsReachedThroughItsOwnHeaderBlock)
{
    restore_board b;
    const std::string torn = torn_header_board(b);
    write_file(b.folder.file("board.flash"), torn);

    // Block 2, free before and given to image 3 by its erased mask, is not
    // read as image 3's header.
    const program_result looked = run_in(b.folder, "twk", {}, "List\nRead 3 out.bin\n");
    EXPECT_NE(looked.out.find("Image 3 \"\xff\xff\xff"), std::string::npos) << looked.out;
    EXPECT_EQ(looked.out.find("Image 255"), std::string::npos) << looked.out;
    EXPECT_EQ(looked.out.find("image header is corrupt"), std::string::npos) << looked.out;
    EXPECT_EQ(b.board(), torn);

    const program_result deleted = run_in(b.folder, "twk", {}, "Delete 3\ny\nList\n");
    EXPECT_NE(deleted.out.find("WARNING: Bad checksum; only deleting first block (block no 3)\n\n"),
              std::string::npos)
        << deleted.out;
    EXPECT_NE(deleted.out.find("Image 7 \"big "), std::string::npos) << deleted.out;
    const std::string after = b.board();
    EXPECT_EQ(blocks_changed(torn, after), 0x0008u);
    EXPECT_TRUE(block_is_erased(after, 3));
}

TEST(HeaderDamage, DeleteOfAnImpossibleHeaderErasesItsHeaderBlockOnly)
{
    // A header in block 3 whose mask names blocks 3 to 31 and whose length
    // is -1, its words summing to 0 by themselves; block 5 holds the
    // leftover bytes of an image deleted earlier, block 9 image 9's data.
    std::vector<uint8_t> flash(board_bytes, 0xFF);
    put_image(flash, {0, "zero", 0x0001, counting_bytes(1000)});
    put_image(flash, {9, "nine", 0x0300, as_bytes(copied_image_file(300000, 9))});
    for (std::size_t i = 0; i < 5000; ++i)
        flash[5 * block_bytes + i] = static_cast<uint8_t>(i * 3);
    const int32_t header = 3 * static_cast<int32_t>(block_bytes);
    std::array<uint32_t, 16> words;
    words.fill(0xFFFFFFFF);
    words[0] = 0xE1A00000;
    words[1] = 0x00AA5503;
    words[2] = 0xFFFFFFF8;
    words[3] = 0;
    uint32_t sum = 0;
    for (const uint32_t word : words)
        sum += word;
    words[3] = 0 - sum;
    for (int w = 0; w < 16; ++w)
        put_flash_word(flash, header + 4 * w, words[static_cast<std::size_t>(w)]);
    temp_folder folder;
    const std::string before(flash.begin(), flash.end());
    write_file(folder.file("board.flash"), before);

    const program_result deleted = run_in(folder, "twk", {}, "Delete 3\ny\nList\n");
    EXPECT_NE(deleted.out.find("WARNING: Bad checksum; only deleting first block (block no 3)\n"),
              std::string::npos)
        << deleted.out;
    EXPECT_NE(deleted.out.find("Image 9 \"nine"), std::string::npos) << deleted.out;
    const std::string after = read_file(folder.file("board.flash"));
    EXPECT_EQ(blocks_changed(before, after), 0x0008u);
    EXPECT_TRUE(block_is_erased(after, 3));
}

TEST(HeaderDamage, DeleteKeepsABlockThatAnotherHeaderClaims)
{
    // Image 2 is whole in block 2, but its mask also names block 5, the
    // second block of image 4.
    std::vector<uint8_t> flash(board_bytes, 0xFF);
    const std::vector<uint8_t> four = as_bytes(copied_image_file(300000, 4));
    put_image(flash, {2, "two", 0x0004, counting_bytes(1000)});
    put_image(flash, {4, "four", 0x0030, four});
    // The same image, its mask widened and its checksum made good again.
    const int32_t header = 2 * static_cast<int32_t>(block_bytes);
    put_flash_word(flash, header + 12, flash_word_at(flash, header + 12) - 0x20);
    put_flash_word(flash, header + 8, 0x0024);
    temp_folder folder;
    const std::string before(flash.begin(), flash.end());
    write_file(folder.file("board.flash"), before);

    const program_result deleted = run_in(folder, "twk", {}, "Delete 2\ny\nRead 4 four.bin\n");
    EXPECT_NE(deleted.out.find("ERROR: Two images own block 5\n"), std::string::npos) << deleted.out;
    EXPECT_NE(deleted.out.find("Deleting flash blocks: 2 \n"
                               "WARNING: block 5 is also claimed by image 4; kept\n"
                               "Scanning Flash blocks for usage\n"),
              std::string::npos)
        << deleted.out;
    EXPECT_EQ(deleted.status, 1);
    const std::string after = read_file(folder.file("board.flash"));
    EXPECT_EQ(blocks_changed(before, after), 0x0004u);
    EXPECT_TRUE(block_is_erased(after, 2));

    // Image 4 comes back whole.
    EXPECT_EQ(deleted.out.find("Checksum error"), std::string::npos) << deleted.out;
    EXPECT_EQ(read_file(folder.file("four.bin")), std::string(four.begin(), four.end()));
}

}  // namespace
