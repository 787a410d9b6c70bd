// The verification walk over the blocks that the block map gives an image.
#include "board/flash.h"
#include "store/image_header.h"
#include "tests/support/flash_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

class ImageChecksum : public testing::Test {
protected:
    void SetUp() override { open_flash_board(board); }

    // Scans, reads the header of the image's first block and walks it.
    uint32_t walk(uint8_t number)
    {
        testing::internal::CaptureStdout();
        scan_blocks();
        std::fflush(stdout);
        scan_output = testing::internal::GetCapturedStdout();
        const int32_t first = first_block_of(number);
        EXPECT_GE(first, 0);
        read_image_header(first);
        board.trace.clear();
        return image_checksum();
    }

    uint32_t highest_offset_read() const
    {
        uint32_t highest = 0;
        for (const bus_access& a : board.trace)
            highest = std::max(highest, a.offset);
        return highest;
    }

    flash_board board;
    std::string scan_output;
};

TEST_F(ImageChecksum, IntactImagesSumToZero)
{
    struct image_case {
        const char* what;
        uint32_t mask;
        std::size_t length;
    };
    const image_case cases[] = {
        {"empty file in block 0", 0x1, 0},
        {"partial last word", 0x1, 13},
        {"two blocks, not adjacent", 0x8010, 0x40000 + 100},
        {"exactly one full block", 0x4, 0x40000 - 64},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.what);
        open_flash_board(board);
        put_image(board.flash, {5, "img", c.mask, counting_bytes(c.length)});
        EXPECT_EQ(walk(5), 0u);
    }
}

TEST_F(ImageChecksum, AnyChangedWordWithinTheLengthShows)
{
    // Image 2 in blocks 1 and 3, 0x40000 + 10 file bytes: the last data
    // word, with two fill bytes, lies at block 3 offset 0x48.
    struct change_case {
        const char* what;
        int32_t offset;
    };
    const change_case cases[] = {
        {"entry instruction", 0x40000},       {"reserved header word", 0x4003C},
        {"first data word", 0x40040},         {"last word of the first block", 0x7FFFC},
        {"first word of the second block", 0xC0000}, {"fill bytes of the last word", 0xC0048},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        open_flash_board(board);
        put_image(board.flash, {2, "two", 0xA, counting_bytes(0x40000 + 10)});
        ASSERT_EQ(walk(2), 0u);
        const uint32_t word = flash_word_at(board.flash, c.offset);
        put_flash_word(board.flash, c.offset, word + 0x100);
        EXPECT_EQ(walk(2), 0x100u);
    }
}

// A length field below 64 cannot be an image's: the walk still sums the
// 16 header words, so that the damaged header shows.
TEST_F(ImageChecksum, ALengthBelowTheHeaderSizeStillSumsTheHeader)
{
    for (const int32_t length : {-1, 0, 63, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(length);
        open_flash_board(board);
        put_image(board.flash, {5, "img", 0x1, counting_bytes(100)});
        put_flash_word(board.flash, 16, static_cast<uint32_t>(length));
        uint32_t header_sum = 0;
        for (int32_t at = 0; at < 64; at += 4)
            header_sum += flash_word_at(board.flash, at);
        ASSERT_NE(header_sum, 0u);
        EXPECT_EQ(walk(5), header_sum);
        EXPECT_EQ(board.trace.size(), 16u);
        EXPECT_EQ(highest_offset_read(), 60u);
    }
}

TEST_F(ImageChecksum, WordsPastTheLengthAreNotRead)
{
    put_image(board.flash, {9, "short", 0x40, counting_bytes(21)});
    // Stray data right after the image's last word (block 6 offset 0x54).
    put_flash_word(board.flash, 6 * 0x40000 + 0x58, 0x12345678);
    EXPECT_EQ(walk(9), 0u);
    EXPECT_EQ(board.trace.size(), (64u + 24u) / 4u);
    EXPECT_EQ(highest_offset_read(), 6u * 0x40000 + 0x54);
}

TEST_F(ImageChecksum, AContestedBlockIsMissingFromTheLaterImagesWalk)
{
    // Image 1 in block 0 also claims block 3; image 4 owns blocks 2 and 3,
    // so the scan leaves it block 2 alone.
    put_image(board.flash, {1, "first", 0x9, counting_bytes(100)});
    put_image(board.flash, {4, "later", 0xC, counting_bytes(0x40000)});
    uint32_t block_3_sum = 0;
    for (int32_t at = 0; at < 64; at += 4)
        block_3_sum += flash_word_at(board.flash, 3 * 0x40000 + at);

    EXPECT_EQ(walk(4), 0u - block_3_sum);
    EXPECT_EQ(scan_output, "Scanning Flash blocks for usage\nERROR: Two images own block 3\n");
    EXPECT_LT(highest_offset_read(), 3u * 0x40000);
    EXPECT_EQ(walk(1), 0u);
}

}  // namespace
