// Status errors: one failing chip fails the whole program or erase.
#include "board/flash.h"
#include "store/image_header.h"
#include "tests/support/flash_fixture.h"

#include <gtest/gtest.h>

namespace {

struct error_case {
    uint8_t lanes;  // chips that report the error; 0 for none
    int block;      // where they do; -1 everywhere
    int result;
};

const error_case error_cases[] = {
    {0x0, -1, 1}, {0x1, -1, 0}, {0x8, -1, 0}, {0x6, -1, 0}, {0xF, -1, 0},
    // A fault in another block leaves this one working.
    {0xF, 2, 1},
};

// After every program or erase the flash reads as data again.
void expect_array_data(const flash_board& board)
{
    EXPECT_EQ(read_flash_word(0x100), flash_word_at(board.flash, 0x100));
    EXPECT_EQ(read_flash_word(0x100), 0x0BADF00Du);
}

TEST(FlashErrors, ProgramFailsWhenAnyLaneReportsAProgramError)
{
    flash_board board;
    for (const error_case& c : error_cases) {
        SCOPED_TRACE(testing::Message() << "lanes " << int{c.lanes} << " block " << c.block);
        emulated_faults faults;
        if (c.lanes != 0)
            faults.program_error.push_back({c.lanes, c.block});
        open_flash_board(board, faults);
        put_flash_word(board.flash, 0x100, 0x0BADF00D);
        EXPECT_EQ(program_flash_word(0x40010, 0x01020304), c.result);
        expect_ends_with_read_array(board.trace);
        expect_array_data(board);
    }
}

TEST(FlashErrors, EraseFailsWhenAnyLaneReportsAnEraseErrorAndKeepsTheMapEntry)
{
    flash_board board;
    for (const error_case& c : error_cases) {
        SCOPED_TRACE(testing::Message() << "lanes " << int{c.lanes} << " block " << c.block);
        emulated_faults faults;
        if (c.lanes != 0)
            faults.erase_error.push_back({c.lanes, c.block});
        open_flash_board(board, faults);
        put_flash_word(board.flash, 0x100, 0x0BADF00D);
        block_map[1] = 4;
        block_map[2] = 4;
        EXPECT_EQ(erase_flash_block(1), c.result);
        EXPECT_EQ(block_map[1], c.result == 1 ? free_block : 4);
        EXPECT_EQ(block_map[2], 4);
        expect_ends_with_read_array(board.trace);
        expect_array_data(board);
    }
}

}  // namespace
