// A chip that never reports ready: the polls give up in time, the
// operations fail the way their callers understand, and the chips are
// still sent back to read-array mode.
#include "board/flash.h"
#include "board/flash_health.h"
#include "platform/emulated/state.h"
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
    open_flash_board(board, stuck_lane(0x4), false);
    block_map[6] = 2;
    const uint64_t start = platform_clock_ns();
    EXPECT_EQ(erase_flash_block(6), 0);
    // The limit is a time, not a count of rounds.
    EXPECT_GE(platform_clock_ns() - start, 2'500'000'000u);
    EXPECT_EQ(block_map[6], 2);
    EXPECT_TRUE(flash_not_responding());
}

TEST(StuckChip, AfterATimeOutTheChipsGetNoCommandUntilTheyAnswerReady)
{
    flash_board board;
    open_flash_board(board, stuck_lane(0x1));
    const uint64_t start = platform_clock_ns();
    EXPECT_EQ(program_flash_word(0x80000, 0), 0);
    EXPECT_GE(platform_clock_ns() - start, 20'000'000u);
    expect_ends_with_read_array(board.trace);
    EXPECT_TRUE(flash_not_responding());

    // Neither a program nor an erase reaches the bus now.
    board.trace.clear();
    block_map[3] = 1;
    EXPECT_EQ(program_flash_word(0x80000, 0), 0);
    EXPECT_EQ(erase_flash_block(3), 0);
    EXPECT_EQ(block_map[3], 1);
    EXPECT_TRUE(board.trace.empty());

    // The chip is still stuck: one status read, which shows it busy, and
    // the chips are left as they were.
    EXPECT_EQ(chips_ready_again(), 0);
    const std::vector<bus_access> asked = {{'R', 0, 0xFFFFFFFF}, {'W', 0, 0x70707070}, {'R', 0, 0x80808000}};
    ASSERT_EQ(board.trace.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(board.trace[i].kind, asked[i].kind) << i;
        EXPECT_EQ(board.trace[i].offset, asked[i].offset) << i;
    }
    EXPECT_EQ(board.trace[2].value & 0x80808080, 0x80808000u);
    EXPECT_TRUE(flash_not_responding());

    // The chip comes back: the status read sees all four lanes ready, the
    // chips go back to read-array mode, and programming works again.
    emulated.faults.stuck = 0;
    reset_flash_chips();
    board.trace.clear();
    EXPECT_EQ(chips_ready_again(), 1);
    EXPECT_FALSE(flash_not_responding());
    ASSERT_EQ(board.trace.size(), 5u);
    EXPECT_EQ(board.trace[2].value, 0x80808080u);
    expect_ends_with_read_array(board.trace);
    EXPECT_EQ(program_flash_word(0x80004, 0x12345678), 1);
    EXPECT_EQ(flash_word_at(board.flash, 0x80004), 0x12345678u);

    // Without a time-out the check costs no access at all.
    board.trace.clear();
    EXPECT_EQ(chips_ready_again(), 1);
    EXPECT_TRUE(board.trace.empty());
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

TEST(StatusPoll, APauseOfTheProgramPastTheLimitDoesNotFailAHealthyChip)
{
    flash_board board;
    emulated_faults faults;
    // Busy for far more status reads than the poll's limit allows.
    faults.busy = 1000000;
    open_flash_board(board, faults);

    emulated_host = current_host;
    const host_operations paused{emulated_host->software_interrupt, read_with_pause,
                                 emulated_host->write_word};
    install_host(&paused);
    // Each round reads twice (dummy read, status): a 30 ms pause in round
    // 100, past the poll's 20 ms.
    reads_before_pause = 200;
    board.trace.clear();
    EXPECT_EQ(program_flash_word(0x40000, 0x12345678), 1);
    install_host(emulated_host);
    EXPECT_LT(reads_before_pause, 0) << "the pause did not happen";
    EXPECT_EQ(flash_word_at(board.flash, 0x40000), 0x12345678u);
    EXPECT_FALSE(flash_not_responding());
    // The chip finished on its time, not on its count: at the latest in
    // the round after the pause.
    EXPECT_LE(status_reads(board.trace, 0x40000), 100u);
}

}  // namespace
