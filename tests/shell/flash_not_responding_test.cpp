// The commands after a status poll has run out: while the chips do not
// answer ready, each command refuses after its argument checks and the
// flash gets nothing but the status question; once they answer, the flash
// is rescanned and the command runs.
#include "board/flash.h"
#include "board/flash_health.h"
#include "platform/emulated/state.h"
#include "store/image_header.h"
#include "tests/shell/maintenance_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr uint8_t F = free_block;
using map_t = std::array<uint8_t, 16>;

const std::string not_responding = "ERROR: the flash is not responding\n";

// Only the status question: the dummy read, the read-status command and
// the status read at the window's start.
bool only_asked_for_status(const std::vector<bus_access>& trace)
{
    return std::all_of(trace.begin(), trace.end(), [](const bus_access& a) {
        return a.offset == 0 && (a.kind == 'R' || a.value == 0x70707070);
    });
}

class NotResponding : public testing::Test {
protected:
    // Images 2 (blocks 2, 3) and 5 (block 6), scanned; lane 1 stuck, and a
    // word program whose poll runs out.
    void SetUp() override
    {
        emulated_faults faults;
        faults.stuck = 0x2;
        open_flash_board(board, faults, false);
        put_image(board.flash, {2, "two", 0xC, counting_bytes(0x40000)});
        put_image(board.flash, {5, "five", 0x40, counting_bytes(100)});
        testing::internal::CaptureStdout();
        scan_blocks();
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(program_flash_word(9 * 0x40000, 0), 0);
        ASSERT_TRUE(flash_not_responding());
        open_flash_board_trace();
    }

    void open_flash_board_trace()
    {
        board.trace.clear();
        emulated.trace_vector = &board.trace;
        emulated.tracing = true;
    }

    flash_board board;
    temp_folder folder;
};

TEST_F(NotResponding, EveryCommandRefusesAfterItsArgumentChecks)
{
    const map_t map_before = block_map;
    const std::vector<uint8_t> flash_before = board.flash;
    const std::string out = folder.file("out");
    const std::string file = folder.file("file");
    write_file(file, std::string(100, 'x'));
    struct command_case {
        std::string line;
        std::string output;
    };
    const command_case cases[] = {
        {"List", not_responding},
        {"ListBlocks", not_responding},
        {"TestBlock 4", not_responding},
        {"Delete 2", not_responding},
        {"DeleteBlock 4", not_responding},
        {"DeleteAll", not_responding},
        {"Program 9 nine " + file, not_responding},
        {"Read 5 " + out, not_responding},
        // The words are checked first, and bad words are told as always.
        {"TestBlock 16", "ERROR: invalid block number\n"},
        {"DeleteBlock 2", "ERROR: that block is not free (image # 2)\n"},
        {"Delete 7", "ERROR: no such image\n"},
        {"Program 5 x " + file, "ERROR: image number already in use\n"},
        {"Read 7 " + out, "ERROR: image 7 is empty\n"},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.line);
        board.trace.clear();
        // A waiting "y" must not be read: nothing is asked.
        EXPECT_EQ(run_command_line(c.line, "y\n"), c.output);
        EXPECT_TRUE(only_asked_for_status(board.trace));
        EXPECT_EQ(block_map, map_before);
    }
    EXPECT_TRUE(board.flash == flash_before);
    EXPECT_FALSE(file_exists(out));
}

TEST_F(NotResponding, ChipsThatAnswerAgainAreRescannedBeforeTheCommandRuns)
{
    // The map shows image 5, which has gone meanwhile.
    std::fill(board.flash.begin() + 6 * 0x40000, board.flash.begin() + 7 * 0x40000, 0xFF);
    emulated.faults.stuck = 0;
    reset_flash_chips();
    EXPECT_EQ(run_command_line("Read 5 " + folder.file("out")), "Scanning Flash blocks for usage\nERROR: image 5 is empty\n");
    EXPECT_FALSE(flash_not_responding());
    EXPECT_EQ(block_map, (map_t{F, F, 2, 2, F, F, F, F, F, F, F, F, F, F, F, F}));
    expect_ends_with_read_array({board.trace.begin(), board.trace.begin() + 5});
    // And the session goes on as usual, without asking again.
    board.trace.clear();
    EXPECT_EQ(run_command_line("List"),
              "Listing images in Flash\nImage 2 \"two             \" Length 262208 bytes, Map 0x0000000c\n");
    EXPECT_FALSE(std::any_of(board.trace.begin(), board.trace.end(), [](const bus_access& a) { return a.kind == 'W'; }));
}

}  // namespace
