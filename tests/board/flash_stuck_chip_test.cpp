// A chip that never reports ready: the polls give up in time, the
// operations fail the way their callers understand, and the chips are
// still sent back to read-array mode.
#include "board/flash.h"
#include "platform/platform.h"
#include "store/image_header.h"
#include "tests/support/flash_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

emulated_faults stuck_lane(uint8_t lanes)
{
    emulated_faults faults;
    faults.stuck = lanes;
    return faults;
}

std::size_t status_reads(const std::vector<bus_access>& trace, uint32_t address)
{
    return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](const bus_access& a) {
        return a.kind == 'R' && a.offset == address;
    }));
}

TEST(StuckChip, EraseGivesUpAfterItsTimeLimitAndKeepsTheMapEntry)
{
    flash_board board;
    // A poll that sees the chips ready first, so that this one gets the full limit.
    open_flash_board(board);
    ASSERT_EQ(program_flash_word(0, 0), 1);
    open_flash_board(board, stuck_lane(0x4), false);
    block_map[6] = 2;
    const uint64_t start = platform_clock_ns();
    EXPECT_EQ(erase_flash_block(6), 0);
    // The limit is a time, not a count of rounds.
    EXPECT_GE(platform_clock_ns() - start, 2'500'000'000u);
    EXPECT_EQ(block_map[6], 2);
}

TEST(StuckChip, LaterPollsGiveUpSoonerUntilTheChipsAreReadyAgain)
{
    flash_board board;
    open_flash_board(board, stuck_lane(0x1));
    EXPECT_EQ(program_flash_word(0x80000, 0), 0);
    board.trace.clear();
    EXPECT_EQ(program_flash_word(0x80000, 0), 0);
    expect_ends_with_read_array(board.trace);
    const std::size_t short_poll = status_reads(board.trace, 0x80000);

    // A healthy board: the chips are ready, and the full limit is back.
    open_flash_board(board);
    EXPECT_EQ(program_flash_word(0x80000, 0x12345678), 1);

    open_flash_board(board, stuck_lane(0x1));
    const uint64_t start = platform_clock_ns();
    EXPECT_EQ(program_flash_word(0x80000, 0), 0);
    EXPECT_GE(platform_clock_ns() - start, 20'000'000u);
    expect_ends_with_read_array(board.trace);
    const std::size_t full_poll = status_reads(board.trace, 0x80000);
    EXPECT_GT(full_poll, 10 * short_poll) << short_poll << " status reads after a stuck poll, "
                                          << full_poll << " with the full limit";

    // The poll that ran out shortens the next one, erase included.
    board.trace.clear();
    block_map[3] = 1;
    EXPECT_EQ(erase_flash_block(3), 0);
    EXPECT_EQ(block_map[3], 1);
    expect_ends_with_read_array(board.trace);
    EXPECT_LT(status_reads(board.trace, 0xC0000), full_poll / 10);
}

}  // namespace
