// The writers erase only blocks that do not already read erased and program
// only words that are not all ones, and leave the board exactly as erasing
// and programming everything would.
#include "board/erase_skipping.h"
#include "board/flash.h"
#include "board/flash_health.h"
#include "store/image_header.h"
#include "store/image_writer.h"
#include "tests/store/image_writer_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint32_t erase_confirm = 0xD0D0D0D0;
constexpr uint32_t program_setup = 0x40404040;

// Erase confirms written at the start of block.
int erases_of(const std::vector<bus_access>& trace, int32_t block)
{
    int erases = 0;
    for (const bus_access& access : trace) {
        if (access.kind == 'W' && access.value == erase_confirm && access.offset == static_cast<uint32_t>(block) * 0x40000)
            ++erases;
    }
    return erases;
}

// The data words of the word programs: each write that follows a program
// setup at the same address.
std::vector<bus_access> programmed_words(const std::vector<bus_access>& trace)
{
    std::vector<bus_access> words;
    const bus_access* setup = nullptr;
    for (const bus_access& access : trace) {
        if (access.kind != 'W')
            continue;
        if (setup && access.offset == setup->offset) {
            words.push_back(access);
            setup = nullptr;
        } else {
            setup = access.value == program_setup ? &access : nullptr;
        }
    }
    return words;
}

// Words of the blocks of mask that are not all ones.
int written_words(const std::vector<uint8_t>& flash, uint32_t mask)
{
    int words = 0;
    for (int32_t block = 0; block < 16; ++block) {
        for (int32_t at = 0; (mask >> block & 1) != 0 && at < test_block; at += 4)
            words += flash_word_at(flash, block * test_block + at) != 0xFFFFFFFF ? 1 : 0;
    }
    return words;
}

std::string all_ones(std::size_t length) { return std::string(length, '\xFF'); }

std::string half_padding(std::size_t length)
{
    std::string bytes = image_file_bytes(length / 2);
    return bytes + all_ones(length - bytes.size());
}

enum class block_start { erased, used, one_zero_bit };

struct write_case {
    const char* what;
    std::string file;
    int32_t block;  // the first chosen block
    block_start start;
};

std::vector<write_case> write_cases()
{
    return {
        {"all 0xFF", all_ones(4000), 3, block_start::erased},
        {"half padding", half_padding(200000), 3, block_start::erased},
        {"no padding", image_file_bytes(200000), 3, block_start::erased},
        {"two blocks, no padding", image_file_bytes(300000), 5, block_start::erased},
        {"image over a used block", image_file_bytes(200000), 1, block_start::used},
        {"one 0 bit in the last word", image_file_bytes(5000), 3, block_start::one_zero_bit},
        {"one 0 bit in block 0's exchanged words", image_file_bytes(5000), 0, block_start::one_zero_bit},
    };
}

class EraseSkipping : public testing::Test {
protected:
    // Block 1 holds the data of an image whose header is gone; the rest of
    // the flash is erased but for the case's block. With data_in_chosen,
    // every chosen block also holds a 0 word, so that all are erased: the
    // job then runs as it did when every block was erased.
    void open(const write_case& c, bool data_in_chosen = false)
    {
        open_flash_board(board);
        for (int32_t at = 0; at < 1000; at += 4)
            put_flash_word(board.flash, test_block + at, 0x1000 + static_cast<uint32_t>(at));
        if (c.start == block_start::one_zero_bit) {
            const int32_t at = c.block == 0 ? 32 : c.block * test_block + test_block - 4;
            put_flash_word(board.flash, at, 0x7FFFFFFF);
        }
        for (int32_t block = 0; block < 16 && data_in_chosen; ++block) {
            if (chosen(c) >> block & 1)
                put_flash_word(board.flash, block * test_block + 200, 0);
        }
        printed_by([] { scan_blocks(); });
        board.trace.clear();
        before = board.flash;
        write_file(path, c.file);
    }

    // The board as erasing the chosen blocks and programming every word
    // of the image would leave it.
    std::vector<uint8_t> expected_board(const write_case& c, uint8_t number, const std::string& name) const
    {
        std::vector<uint8_t> flash = before;
        const uint32_t mask = chosen(c);
        for (int32_t block = 0; block < 16; ++block) {
            if (mask >> block & 1)
                std::fill_n(flash.begin() + block * test_block, test_block, 0xFF);
        }
        // The entry instruction of the file: an executable AIF image when
        // the word at 0x0C looks like a branch, else one that is copied.
        const uint32_t entry = static_cast<uint8_t>(c.file[0x0F]) == 0xFF ? 0xEB00000E : 0xE1A00000;
        put_image(flash, {number, name, mask, std::vector<uint8_t>(c.file.begin(), c.file.end()), false, entry});
        return flash;
    }

    static uint32_t chosen(const write_case& c)
    {
        const uint32_t blocks = (static_cast<uint32_t>(c.file.size()) + 64 + test_block - 1) / test_block;
        return ((1u << blocks) - 1) << c.block;
    }

    void expect_only_what_must_change(const write_case& c)
    {
        const bool erased = c.start == block_start::erased;
        for (int32_t block = 0; block < 16; ++block) {
            if (chosen(c) >> block & 1) {
                EXPECT_EQ(erases_of(board.trace, block), erased ? 0 : block == c.block ? 1 : 0) << "block " << block;
            }
        }
        const std::vector<bus_access> words = programmed_words(board.trace);
        for (const bus_access& word : words)
            EXPECT_NE(word.value, 0xFFFFFFFFu) << "at 0x" << std::hex << word.offset;
        EXPECT_EQ(static_cast<int>(words.size()), written_words(board.flash, chosen(c)));
    }

    flash_board board;
    std::vector<uint8_t> before;
    temp_folder folder;
    std::string path = folder.file("image.bin");
};

TEST_F(EraseSkipping, ProgramLeavesTheBoardAsEraseAndProgramAllWouldAndPrintsTheSame)
{
    for (const write_case& c : write_cases()) {
        SCOPED_TRACE(c.what);
        open(c, true);
        const std::string reference = printed_by([&] { EXPECT_EQ(write_image(7, "new", c.block, path.c_str(), 0), 1); });
        EXPECT_EQ(erases_of(board.trace, c.block), 1);

        open(c);
        const std::string output = printed_by([&] { EXPECT_EQ(write_image(7, "new", c.block, path.c_str(), 0), 1); });
        EXPECT_EQ(output, reference);
        EXPECT_TRUE(board.flash == expected_board(c, 7, "new"));
        expect_only_what_must_change(c);
    }
}

TEST_F(EraseSkipping, BmorLeavesTheBoardAsEraseAndProgramAllWouldAndPrintsTheSame)
{
    for (const write_case& c : write_cases()) {
        if (c.file.size() + 64 > test_block)
            continue;
        SCOPED_TRACE(c.what);
        open(c, true);
        const std::string reference = printed_by([&] { EXPECT_EQ(write_block_image(c.block, path.c_str()), 1); });

        open(c);
        const std::string output = printed_by([&] { EXPECT_EQ(write_block_image(c.block, path.c_str()), 1); });
        EXPECT_EQ(output, reference);
        const std::string name = path.substr(0, std::min<std::size_t>(16, path.find('.')));
        EXPECT_TRUE(board.flash == expected_board(c, static_cast<uint8_t>(c.block), name));
        expect_only_what_must_change(c);
    }
}

TEST_F(EraseSkipping, AFlashThatStoppedAnsweringIsNeitherReadNorErased)
{
    open_flash_board(board);
    note_flash_not_responding();
    EXPECT_EQ(erase_flash_block_unless_erased(4), 0);
    EXPECT_EQ(program_flash_word_into_erased(4 * test_block, 0xFFFFFFFF), 0);
    EXPECT_TRUE(board.trace.empty());
    forget_flash_not_responding();
}

}  // namespace
