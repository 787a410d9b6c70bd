// Delete on a board whose images hold header-shaped bytes in their data: a
// flash dump taken from byte 64 on puts a valid header at the start of the
// image's second block. Those bytes are the image's data and go with it;
// the next image keeps every byte.
#include "tests/reliability/board_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace reliability;

namespace {

// A two-block file whose bytes at 0x3FFC0, the start of the image's second
// block, are a header of image 7 that claims blocks 2 to 15.
std::vector<uint8_t> bundle_with_a_header_inside()
{
    std::vector<uint8_t> file(block_bytes);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i * 13 + i / 509);
    std::array<uint32_t, 16> words = {0xE1A00000, 0x00AA5507, 0x0000FFFC, 0, 64};
    const char name[] = "phantom         ";
    for (int w = 0; w < 4; ++w)
        words[static_cast<std::size_t>(5 + w)] = static_cast<uint32_t>(name[4 * w]) |
                                                  static_cast<uint32_t>(name[4 * w + 1]) << 8 |
                                                  static_cast<uint32_t>(name[4 * w + 2]) << 16 |
                                                  static_cast<uint32_t>(name[4 * w + 3]) << 24;
    uint32_t sum = 0;
    for (uint32_t w : words)
        sum += w;
    words[3] = 0 - sum;
    for (std::size_t w = 0; w < words.size(); ++w)
        for (std::size_t b = 0; b < 4; ++b)
            file[0x3FFC0 + 4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    return file;
}

struct phantom_board {
    temp_folder folder;
    std::string before;

    phantom_board()
    {
        std::vector<uint8_t> flash(board_bytes, 0xFF);
        put_image(flash, {0, "small", 0x0001, counting_bytes(100)});
        put_image(flash, {3, "bundle", 0x0006, bundle_with_a_header_inside()});
        put_image(flash, {9, "nine", 0x0C00, counting_bytes(300000)});
        before.assign(flash.begin(), flash.end());
        write_file(folder.file("board.flash"), before);
    }
    std::string board() const { return read_file(folder.file("board.flash")); }
};

TEST(DeleteBlocks, HeaderShapedDataGoesWithItsImage)
{
    phantom_board b;
    // The header inside the data is no image: the scan took block 2 as
    // image 3's.
    const program_result listed = run_on_board(b.folder, "twk", {}, "List\nListBlocks\n", "");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.find("phantom"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" 2: (Image  3)"), std::string::npos) << listed.out;

    const program_result deleted = run_on_board(b.folder, "twk", {}, "Delete 3\ny\nList\n", "");
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_NE(deleted.out.find("Deleting flash blocks: 1 2 \n"), std::string::npos) << deleted.out;
    EXPECT_EQ(deleted.out.find("phantom"), std::string::npos) << deleted.out;
    EXPECT_NE(deleted.out.find("Image 9 \"nine"), std::string::npos) << deleted.out;
    EXPECT_EQ(deleted.out.find("Checksum error"), std::string::npos) << deleted.out;

    const std::string after = b.board();
    ASSERT_EQ(after.size(), board_bytes);
    EXPECT_TRUE(block_is_erased(after, 1));
    EXPECT_TRUE(block_is_erased(after, 2));
    EXPECT_EQ(bytes_changed_outside(b.before, after, 0x0006), 0u);

    // Nothing is left that a later Delete could take for an image and
    // erase image 9's blocks through.
    const program_result again = run_on_board(b.folder, "twk", {}, "Delete 7\ny\nList\n", "");
    EXPECT_NE(again.out.find("ERROR: no such image\n"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Checksum error"), std::string::npos) << again.out;
    EXPECT_EQ(b.board(), after);
}

}  // namespace
