// Ctrl-C at a terminal at chosen moments of a command: during an erase of
// DeleteAll, and during the rescan and read-back that follow the last
// write of Program and TestBlock. The bus raises SIGINT itself, at the
// access where a person's Ctrl-C would land.
#include "board/flash.h"
#include "board/flash_signals.h"
#include "platform/platform.h"
#include "store/image_header.h"
#include "tests/shell/maintenance_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr uint8_t F = free_block;
constexpr uint32_t erase_confirm = 0xD0D0D0D0;

const host_operations* machine = nullptr;

// When SIGINT comes: at the erase confirm of this count (from 1), or at the
// first read of read_at once the word value has been written at armed_by.
struct interrupt_point {
    int erases_left = 0;
    uint32_t armed_by = 0;
    uint32_t armed_value = 0;
    bool armed = false;
    uint32_t read_at = 0;
    bool fired = false;
};
interrupt_point point;

uint32_t interrupting_read(uint32_t linear)
{
    if (point.armed && !point.fired && linear == point.read_at) {
        point.fired = true;
        std::raise(SIGINT);
    }
    return machine->read_word(linear);
}

void interrupting_write(uint32_t linear, uint32_t value)
{
    machine->write_word(linear, value);
    if (value == erase_confirm && point.erases_left > 0 && --point.erases_left == 0) {
        point.fired = true;
        std::raise(SIGINT);
    }
    if (point.armed_by != 0 && linear == point.armed_by && value == point.armed_value)
        point.armed = true;
}

void forward_interrupt(uint8_t vector, register_block& registers)
{
    machine->software_interrupt(vector, registers);
}

const host_operations interrupting_host = {forward_interrupt, interrupting_read, interrupting_write};

uint32_t at_flash(int32_t offset)
{
    return flash_window + static_cast<uint32_t>(offset);
}

class InterruptedCommands : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // twk at a terminal: SIGINT stops the flash command, not the program.
        install_flash_signal_handlers();
        let_interrupt_stop_commands();
    }
    void SetUp() override
    {
        open_flash_board(board, {}, false);
        machine = current_host;
        install_host(&interrupting_host);
        point = interrupt_point{};
    }
    void TearDown() override { install_host(machine); }

    // The map a scan of the flash gives; the session's map is kept.
    std::array<uint8_t, 16> fresh_scan()
    {
        const std::array<uint8_t, 16> kept = block_map;
        testing::internal::CaptureStdout();
        scan_blocks();
        testing::internal::GetCapturedStdout();
        std::array<uint8_t, 16> scanned = block_map;
        block_map = kept;
        return scanned;
    }

    flash_board board;
};

TEST_F(InterruptedCommands, AStoppedDeleteAllLeavesTheMapAScanGives)
{
    // Image 0 in block 0, image 3 in blocks 3 and 4: Ctrl-C during the
    // erase of block 3, the first that DeleteAll has to erase.
    put_image(board.flash, {0, "zero", 0x1, counting_bytes(100)});
    put_image(board.flash, {3, "three", 0x18, counting_bytes(300000)});
    block_map = fresh_scan();
    point.erases_left = 1;

    const std::string out = run_command_line("DeleteAll", "y\n");
    EXPECT_NE(out.find("ERROR: interrupted by SIGINT while erasing blocks 1 2 3"), std::string::npos) << out;
    EXPECT_NE(out.find(scanning), std::string::npos) << out;
    // Block 3 went, block 4 was not reached: it holds image 3's data, and
    // no header claims it any more.
    EXPECT_EQ(flash_word_at(board.flash, 3 * 0x40000 + 4), 0xFFFFFFFFu);
    EXPECT_NE(flash_word_at(board.flash, 4 * 0x40000), 0xFFFFFFFFu);
    EXPECT_EQ(block_map, (std::array<uint8_t, 16>{0, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}));
    EXPECT_EQ(block_map, fresh_scan());
    EXPECT_EQ(run_command_line("List"), "Listing images in Flash\n"
                                        "Image 0 \"zero            \" Length 164 bytes, Map 0x00000001\n");
}

TEST_F(InterruptedCommands, CtrlCAfterProgramsLastWordInterruptsNothing)
{
    temp_folder folder;
    const std::vector<uint8_t> bytes = counting_bytes(5000);
    write_file(folder.file("nine.bin"), std::string(bytes.begin(), bytes.end()));
    // The rescan that follows the last word reads block 15's header first
    // of all the accesses there.
    point.armed = true;
    point.read_at = at_flash(15 * 0x40000);

    const std::string out = run_command_line("Program 9 nine " + folder.file("nine.bin"));
    EXPECT_TRUE(point.fired);
    EXPECT_EQ(out.find("interrupted"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(block_map[0], 9);
    EXPECT_NE(run_command_line("List").find("Image 9 \"nine            \" Length 5064 bytes, Map 0x00000001\n"),
              std::string::npos);
}

// The pattern word at block offset at.
uint32_t pattern_at(uint32_t at)
{
    return (at % 255) | ((at + 1) % 255) << 8 | ((at + 2) % 255) << 16 | ((at + 3) % 255) << 24;
}

TEST_F(InterruptedCommands, CtrlCDuringTestBlocksReadBackInterruptsNothing)
{
    // Armed by the pattern's last word; fired by the read-back's first read.
    const int32_t block = 5;
    point.armed_by = at_flash(block * 0x40000 + 0x3FFFC);
    point.armed_value = pattern_at(0x3FFFC);
    point.read_at = at_flash(block * 0x40000);

    const std::string out = run_command_line("TestBlock 5", "y\n");
    EXPECT_TRUE(point.fired);
    EXPECT_EQ(out, question +
                       "deleting block 5\n"
                       "Writing test pattern to block 5\n"
                       "Reading test pattern from block 5\n"
                       "Flash test of block 5 worked\n");
}

}  // namespace
