// TestBlock: erases a free block, fills it with a test pattern and reads
// the pattern back.
#include "board/flash.h"
#include "board/failure_report.h"
#include "board/flash_health.h"
#include "board/flash_signals.h"
#include "shell/block_argument.h"
#include "shell/command_shell.h"
#include "shell/maintenance_commands.h"
#include "store/image_header.h"

#include <cstdio>

// The pattern word at block offset at: byte i of the block holds i mod 255,
// lowest offset in the lowest lane.
static uint32_t pattern_word(uint32_t at)
{
    uint32_t word = 0;
    for (uint32_t lane = 0; lane < 4; ++lane)
        word |= (at + lane) % 255 << (8 * lane);
    return word;
}

// Mismatches after this many are counted but not shown.
constexpr int shown_mismatches = 4;

// Erases the block and writes the pattern into it: false when a step
// failed or SIGINT stopped it.
static bool write_test_pattern(int32_t block)
{
    // Each step can take a while on the real board: show it as it starts.
    std::printf("deleting block %d\n", block);
    std::fflush(stdout);
    if (!erase_flash_block(block)) {
        print_failure("ERROR: erasing flash block %d\n", block);
        return false;
    }
    if (flash_command_stopped())
        return false;

    const int32_t start = block * static_cast<int32_t>(block_size);
    std::printf("Writing test pattern to block %d\n", block);
    std::fflush(stdout);
    for (uint32_t at = 0; at < block_size && !flash_command_stopped(); at += 4)
        program_flash_word(start + static_cast<int32_t>(at), pattern_word(at));
    // A pattern cut short would only read back as mismatches.
    return !flash_command_stopped();
}

void cmd_test_block()
{
    const int32_t block = take_free_block("ERROR: you should supply a block number to test\n");
    if (block < 0)
        return;
    if (!confirm())
        return;

    // The command stops being a flash change with the pattern's last word:
    // SIGINT during the read-back stops nothing and is no interruption.
    bool written = false;
    bool stopped = false;
    {
        const flash_command_scope scope("writing the test pattern into", uint32_t{1} << block);
        written = write_test_pattern(block);
        stopped = flash_command_was_stopped();
    }
    // Stopped part way, the map is made again from the flash.
    if (stopped)
        scan_blocks();
    if (!written)
        return;
    // Chips that stopped answering would be read back as status values.
    if (flash_not_responding()) {
        print_failure("ERROR: the flash is not responding\n");
        return;
    }

    const int32_t start = block * static_cast<int32_t>(block_size);
    std::printf("Reading test pattern from block %d\n", block);
    std::fflush(stdout);
    int mismatches = 0;
    for (uint32_t at = 0; at < block_size; at += 4) {
        const int32_t offset = start + static_cast<int32_t>(at);
        const uint32_t expected = pattern_word(at);
        if (read_flash_word(offset) == expected)
            continue;
        ++mismatches;
        if (mismatches <= shown_mismatches) {
            print_failure("ERROR: test pattern does not match (offset = 0x%x)\n", offset);
            std::printf("\tValue is 0x%08x, should be 0x%08x\n", read_flash_word(offset), expected);
        }
    }
    if (mismatches == 0)
        std::printf("Flash test of block %d worked\n", block);
}
