// Reading headers, the scan that rebuilds the block map, and the look-up of
// an image's first block.
#include "board/flash.h"
#include "store/image_header.h"
#include "tests/support/flash_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint8_t F = free_block;
using map_t = std::array<uint8_t, 16>;

// A header with the signature (or a broken one) and the given number and
// mask; its other words are arbitrary and play no part in the scan.
struct header_at {
    int block;
    uint8_t number;
    uint32_t mask;
    bool signed_ok = true;
};

void put_header(std::vector<uint8_t>& flash, const header_at& h)
{
    const int32_t start = h.block * 0x40000;
    put_flash_word(flash, start, 0xEB00000E);
    const uint32_t signature = h.signed_ok ? 0x00AA5500 : 0x01AA5500;
    put_flash_word(flash, start + 4, signature | h.number);
    put_flash_word(flash, start + 8, h.mask);
    put_flash_word(flash, start + 12, 0xDEADBEEF);  // checksums do not count
    put_flash_word(flash, start + 16, 0x1000);
}

std::string run_scan()
{
    testing::internal::CaptureStdout();
    scan_blocks();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

const std::string scanning = "Scanning Flash blocks for usage\n";

TEST(BlockScan, RebuildsTheMapFromTheHeaders)
{
    struct scan_case {
        const char* what;
        std::vector<header_at> headers;
        map_t map;
        std::string messages;
    };
    const scan_case cases[] = {
        {"erased flash", {}, {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}, ""},
        {"one image over blocks 0 and 1", {{0, 1, 0x3}}, {1, 1, F, F, F, F, F, F, F, F, F, F, F, F, F, F}, ""},
        {"blocks need not be adjacent", {{2, 30, 0x8024}},
         {F, F, 30, F, F, 30, F, F, F, F, F, F, F, F, F, 30}, ""},
        {"a header inside a claimed block is skipped silently", {{0, 1, 0x3}, {1, 2, 0x2}},
         {1, 1, F, F, F, F, F, F, F, F, F, F, F, F, F, F}, ""},
        {"a skipped header's mask is not applied", {{0, 1, 0x3}, {1, 2, 0x30}},
         {1, 1, F, F, F, F, F, F, F, F, F, F, F, F, F, F}, ""},
        {"the first claimant keeps a contested block", {{0, 1, 0x3}, {2, 3, 0x6}},
         {1, 1, 3, F, F, F, F, F, F, F, F, F, F, F, F, F}, "ERROR: Two images own block 1\n"},
        {"each contested block is reported", {{0, 1, 0x7}, {3, 4, 0x1E}},
         {1, 1, 1, 4, 4, F, F, F, F, F, F, F, F, F, F, F},
         "ERROR: Two images own block 1\nERROR: Two images own block 2\n"},
        {"a broken signature claims nothing", {{0, 1, 0x3, false}, {4, 5, 0x10}},
         {F, F, F, F, 5, F, F, F, F, F, F, F, F, F, F, F}, ""},
        {"a header's own block only through its mask", {{4, 6, 0x300}},
         {F, F, F, F, F, F, F, F, 6, 6, F, F, F, F, F, F}, ""},
        {"a header in a block claimed by its own image's earlier header", {{1, 7, 0x6}, {2, 7, 0x6}},
         {F, 7, 7, F, F, F, F, F, F, F, F, F, F, F, F, F}, ""},
        {"a later header may claim an earlier block", {{5, 8, 0x21}, {0, 9, 0x1}},
         {9, F, F, F, F, 8, F, F, F, F, F, F, F, F, F, F}, "ERROR: Two images own block 0\n"},
        {"mask bits above block 15 are ignored", {{15, 2, 0xFFFF8000}},
         {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, 2}, ""},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.what);
        flash_board board;
        open_flash_board(board);
        for (const header_at& h : c.headers)
            put_header(board.flash, h);
        block_map.fill(0);  // the scan starts afresh
        EXPECT_EQ(run_scan(), scanning + c.messages);
        EXPECT_EQ(block_map, c.map);
    }
}

TEST(BlockScan, ReadsEachBlocksSixteenHeaderWordsInOrder)
{
    flash_board board;
    open_flash_board(board);
    for (int32_t at = 0; at < 64; at += 4) {
        put_flash_word(board.flash, at, 0x01000000u + static_cast<uint32_t>(at));
        put_flash_word(board.flash, 3 * 0x40000 + at, 0x03000000u + static_cast<uint32_t>(at));
    }
    for (int32_t block : {0, 3}) {
        SCOPED_TRACE(block);
        board.trace.clear();
        read_image_header(block);
        ASSERT_EQ(board.trace.size(), 16u);
        for (int k = 0; k < 16; ++k) {
            const int32_t offset = block * 0x40000 + 4 * k;
            EXPECT_EQ(board.trace[static_cast<std::size_t>(k)].kind, 'R');
            EXPECT_EQ(board.trace[static_cast<std::size_t>(k)].offset, physical_offset(offset));
            EXPECT_EQ(header_word(header_buffer, 4 * k), flash_word_at(board.flash, offset)) << k;
        }
    }
    // Bytes in flash order: the image number is byte 4.
    EXPECT_EQ(header_buffer[4], 0x04);
    EXPECT_EQ(header_buffer[7], 0x03);
}

TEST(BlockScan, HeaderValidityLooksOnlyAtTheSignature)
{
    struct validity_case {
        uint8_t b5, b6, b7;
        int valid;
    };
    const validity_case cases[] = {
        {0x55, 0xAA, 0x00, 1}, {0xFF, 0xFF, 0xFF, 0}, {0x55, 0xAA, 0x01, 0},
        {0x55, 0xAB, 0x00, 0}, {0x54, 0xAA, 0x00, 0}, {0xAA, 0x55, 0x00, 0},
    };
    for (const validity_case& c : cases) {
        std::array<uint8_t, 64> header;
        header.fill(0xFF);  // everything else as erased flash
        header[5] = c.b5;
        header[6] = c.b6;
        header[7] = c.b7;
        EXPECT_EQ(header_is_valid(header.data()), c.valid) << int{c.b5} << " " << int{c.b6} << " " << int{c.b7};
    }
}

TEST(BlockScan, FirstBlockOfFindsTheLowestBlockOfANumber)
{
    block_map = {F, 3, 7, 3, F, 0, F, F, F, F, F, F, F, F, F, 7};
    struct lookup_case {
        int32_t number;
        int32_t block;
    };
    const lookup_case cases[] = {{3, 1}, {7, 2}, {0, 5}, {255, 0}, {4, -1}, {256, -1}, {-1, -1}, {259, -1}};
    for (const lookup_case& c : cases)
        EXPECT_EQ(first_block_of(c.number), c.block) << c.number;
    block_map.fill(2);
    EXPECT_EQ(first_block_of(255), -1);
    EXPECT_EQ(first_block_of(2), 0);
}

}  // namespace
