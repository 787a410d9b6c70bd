// write_image_header: the AIF classification, the entry instruction, the
// header words and their checksum, and a header word that fails.
#include "store/image_header.h"
#include "store/image_writer.h"
#include "tests/store/image_writer_files.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

std::array<uint8_t, aif_header_size> aif_words(uint32_t entry, uint32_t base)
{
    std::array<uint8_t, aif_header_size> aif{};
    set_header_word(aif.data(), 0x0C, entry);
    set_header_word(aif.data(), 0x28, base);
    return aif;
}

const std::string executable = "Image is Executable AIF file\nImage will execute from Flash\n";
const std::string in_flash = "Image is non-executable AIF file\nImage will execute from Flash\n";
std::string copied_to(const char* base)
{
    return std::string("Image is non-executable AIF file\n") + "The bootloader will copy this image to " + base +
           " before executing it\n       Eprom is from 0x41000000 to 0x413fffff\n";
}

TEST(WriteImageHeader, ClassifiesTheFileAndChoosesTheEntryInstruction)
{
    struct entry_case {
        uint32_t aif_entry;
        uint32_t base;
        int32_t block;
        uint32_t entry;
        std::string lines;
    };
    const entry_case cases[] = {
        {0xEB00001E, 0x8000, 0, 0xEB00000E, executable},
        // Bits 25 and 27 alone make a branch.
        {0x0A000000, 0x41000000, 3, 0xEB00000E, executable},
        {0x02000000, 0x8000, 0, 0xE1A00000, copied_to("8000")},
        {0, 0x8000, 0, 0xE1A00000, copied_to("8000")},
        // Both ends of the flash count as outside it.
        {0, 0x41000000, 0, 0xE1A00000, copied_to("41000000")},
        {0, 0x413FFFFF, 0, 0xE1A00000, copied_to("413fffff")},
        {0, 0x41400000, 0, 0xE1A00000, copied_to("41400000")},
        // Linked to run where its code lands: a branch to code + entry.
        {0, 0x410000C0, 0, 0xEB00002E, in_flash},
        {0x20, 0x410000C0, 0, 0xEB000036, in_flash},
        {0, 0x410800C0, 2, 0xEB00002E, in_flash},
        {0x100, 0x413C00C0, 15, 0xEB00006E, in_flash},
    };
    flash_board board;
    for (const entry_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.aif_entry << " " << c.base);
        open_flash_board(board);
        const auto aif = aif_words(c.aif_entry, c.base);
        const int32_t offset = c.block * test_block;
        int32_t result = 0;
        const std::string output = printed_by(
            [&] { result = write_image_header(offset, aif.data(), 4, "n", 1u << c.block, 100, 0, 0); });
        EXPECT_EQ(result, offset + 64);
        EXPECT_EQ(output, "Writing flash image header\n" + c.lines + "padding is 0 bytes\n");
        EXPECT_EQ(flash_word_at(board.flash, offset), c.entry);
    }
}

TEST(WriteImageHeader, BaseInTheFlashElsewhereIsRefusedWithoutProgramming)
{
    struct mismatch_case {
        uint32_t base;
        int32_t block;
        std::string lines;
    };
    const mismatch_case cases[] = {
        {0x41000100, 2, "       Image base address = 0x41000100\n       Expected start of image = 0x??0800c0\n"},
        {0x41000001, 0, "       Image base address = 0x41000001\n       Expected start of image = 0x??0000c0\n"},
        {0x410800C0, 3, "       Image base address = 0x410800c0\n       Expected start of image = 0x??0c00c0\n"},
    };
    flash_board board;
    for (const mismatch_case& c : cases) {
        SCOPED_TRACE(c.block);
        open_flash_board(board);
        const auto aif = aif_words(0, c.base);
        int32_t result = 0;
        const std::string output = printed_by([&] {
            result = write_image_header(c.block * test_block, aif.data(), 4, "n", 1u << c.block, 100, 0, 0);
        });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output, "Writing flash image header\nImage is non-executable AIF file\n"
                          "ERROR: image base address is in ROM but does not match address of flash block\n" +
                              c.lines);
        EXPECT_FALSE(flash_was_written(board.trace));
    }
}

TEST(WriteImageHeader, HeaderWordsBalanceTheSeed)
{
    flash_board board;
    open_flash_board(board);
    const auto aif = aif_words(0xEB000010, 0);
    const uint32_t seed = 0x12345678;
    int32_t result = 0;
    printed_by([&] { result = write_image_header(test_block, aif.data(), 0x1FF, "a-rather-long-name", 0x6, 1000, seed, 3); });
    ASSERT_EQ(result, test_block + 64);
    const uint32_t expected[16] = {0xEB00000E, 0x00AA55FF, 0x6, 0, 1064, 0x61722D61, 0x72656874, 0x6E6F6C2D,
                                   0x616E2D67, 1, 0, 0, 0, 0, 0, 0};
    uint32_t sum = seed;
    for (int word = 0; word < 16; ++word) {
        sum += flash_word_at(board.flash, test_block + 4 * word);
        if (word != 3) {
            EXPECT_EQ(flash_word_at(board.flash, test_block + 4 * word), expected[word]) << word;
        }
    }
    EXPECT_EQ(sum, 0u);
    // The header buffer holds what was programmed.
    for (int word = 0; word < 16; ++word)
        EXPECT_EQ(header_word(header_buffer, 4 * word), flash_word_at(board.flash, test_block + 4 * word));
}

// The word with the image number and the signature goes last, so that a
// header cut short anywhere has no signature. In block 0 the bus sees the
// first 64 bytes with their halves exchanged.
TEST(WriteImageHeader, TheSignatureWordIsProgrammedLast)
{
    for (const int32_t block : {0, 2}) {
        SCOPED_TRACE(block);
        flash_board board;
        open_flash_board(board);
        const auto aif = aif_words(0xEB000010, 0);
        printed_by([&] { write_image_header(block * test_block, aif.data(), 4, "n", 1u << block, 100, 0, 0); });
        std::vector<uint32_t> programmed;
        for (std::size_t i = 1; i < board.trace.size(); ++i) {
            if (board.trace[i - 1].kind == 'W' && board.trace[i - 1].value == 0x40404040)
                programmed.push_back(board.trace[i - 1].offset);
        }
        std::vector<uint32_t> expected;
        for (const int32_t at : {0, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 4})
            expected.push_back(physical_offset(block * test_block + at));
        EXPECT_EQ(programmed, expected);
    }
}

TEST(WriteImageHeader, FailingWordIsReportedWithItsOffset)
{
    flash_board board;
    emulated_faults faults;
    faults.program_error.push_back({0x1, 2});
    open_flash_board(board, faults);
    const auto aif = aif_words(0xEB000010, 0);
    int32_t result = 0;
    const std::string output =
        printed_by([&] { result = write_image_header(2 * test_block, aif.data(), 4, "n", 0x4, 100, 0, 0); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output, "Writing flash image header\n" + executable +
                          "ERROR: writing flash header at offset 0x80000 (524288)\n");
}

}  // namespace
