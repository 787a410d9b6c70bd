// The three word-level flash operations. Every access is one aligned 32-bit
// word through the flash window, in the order the chips' command set needs;
// every command or data write is preceded by one dummy read of the window's
// first word.
#include "board/flash.h"

#include "board/flash_commands.h"
#include "board/flash_health.h"
#include "board/flash_signals.h"
#include "platform/platform.h"
#include "store/image_header.h"

uint32_t flash_window = 0;
uint32_t block_size = 0x40000;

uint32_t flash_word_address(int32_t offset)
{
    return (flash_window + static_cast<uint32_t>(flash_offset_at(offset))) & ~uint32_t{3};
}

void flash_dummy_read()
{
    static_cast<void>(read_linear_word(flash_window));
}

uint32_t read_flash_word(int32_t offset)
{
    return read_linear_word(flash_word_address(offset));
}

// Back to read-array mode; written to the window's start whatever the
// outcome, so that the flash reads as data again.
static void return_to_read_array()
{
    flash_dummy_read();
    write_linear_word(flash_window, flash_read_array);
}

int program_flash_word(int32_t offset, uint32_t value)
{
    // Chips that have not answered since a poll ran out get no command,
    // and neither do they within a command that SIGINT has stopped.
    if (flash_not_responding() || flash_command_was_stopped())
        return 0;
    const uint32_t address = flash_word_address(offset);
    begin_flash_change();
    flash_dummy_read();
    write_linear_word(address, flash_program_setup);
    flash_dummy_read();
    write_linear_word(address, value);
    uint32_t status = 0;
    const int ready = poll_flash_status(address, program_poll_limit_ns, status);
    return_to_read_array();
    end_flash_change();
    // One chip that failed means bytes that were not programmed.
    return ready && (status & flash_status_program_error) == 0 ? 1 : 0;
}

int erase_flash_block(int32_t block)
{
    if (flash_not_responding() || flash_command_was_stopped())
        return 0;
    const uint32_t address = flash_window + static_cast<uint32_t>(block) * block_size;
    begin_flash_change();
    flash_dummy_read();
    write_linear_word(address, flash_erase_setup);
    flash_dummy_read();
    write_linear_word(address, flash_erase_confirm);
    uint32_t status = 0;
    const int ready = poll_flash_status(address, erase_poll_limit_ns, status);
    return_to_read_array();
    end_flash_change();
    if (!ready || (status & flash_status_erase_error) != 0)
        return 0;
    // Callers keep to blocks 0 to 15; the map is never written outside.
    if (block >= 0 && block < flash_blocks)
        block_map[static_cast<std::size_t>(block)] = free_block;
    return 1;
}
