// A chip that never reports ready: the polls give up in time, the
// operations fail the way their callers understand, and the chips are
// still sent back to read-array mode.
#include "board/flash.h"
#include "platform/platform.h"
#include "store/image_header.h"
#include "tests/support/flash_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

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


// The emulated machine's host with one pause, as when the PC runs something
// else in the middle of a poll: the read after reads_before_pause others
// sleeps first.
const host_operations* emulated_host = nullptr;
int reads_before_pause = -1;

uint32_t read_with_pause(uint32_t linear)
{
    if (reads_before_pause-- == 0)
        usleep(30'000);
    return emulated_host->read_word(linear);
}

TEST(StatusPoll, APauseOfTheProgramPastTheLimitDoesNotFailAChipThatIsReady)
{
    flash_board board;
    // A poll that sees the chips ready, so that no earlier time-out shortens the limit.
    open_flash_board(board);
    ASSERT_EQ(program_flash_word(0, 0), 1);
    emulated_faults faults;
    // Busy for 128 status reads: the clock is first read after round 64 and
    // again after round 128, when the 30 ms pause has taken the deadline.
    faults.busy = 128;
    open_flash_board(board, faults);

    emulated_host = current_host;
    const host_operations paused{emulated_host->software_interrupt, read_with_pause,
                                 emulated_host->write_word};
    install_host(&paused);
    // Each round reads twice (dummy read, status): pause in round 100.
    reads_before_pause = 200;
    board.trace.clear();
    EXPECT_EQ(program_flash_word(0x40000, 0x12345678), 1);
    install_host(emulated_host);
    EXPECT_LT(reads_before_pause, 0) << "the pause did not happen";
    EXPECT_EQ(flash_word_at(board.flash, 0x40000), 0x12345678u);
    // 128 busy rounds and the one that saw the chips ready.
    EXPECT_EQ(status_reads(board.trace, 0x40000), 129u);
}

}  // namespace
