// The flash array operations: the only way the system touches the flash.
#pragma once

#include <cstdint>

constexpr int32_t flash_blocks = 16;

// Linear address of the bridge's expansion-ROM window; set by bring-up.
extern uint32_t flash_window;
// 0x40000, never changed.
extern uint32_t block_size;

uint32_t read_flash_word(int32_t offset);
// 1 = programmed; 0 = a chip reported a program error or never got ready,
// or the flash is not responding since an earlier poll ran out (then the
// chips get no command at all).
int program_flash_word(int32_t offset, uint32_t value);
// 1 = erased and the block map entry set free; 0 = failed, entry unchanged
// (and, as for programming, no command while the flash is not responding).
int erase_flash_block(int32_t block);

// The flash offset whose word the bus holds at physical offset: the first
// 64 bytes of the flash are wired with their two 32-byte halves exchanged,
// and the exchange is its own inverse, so it also gives the physical offset
// at which a flash offset's word lies.
constexpr int32_t flash_offset_at(int32_t physical)
{
    if (physical < 32)
        return physical + 32;
    if (physical < 64)
        return physical - 32;
    return physical;
}

// The linear address of the word holding offset, with the first 64 bytes'
// halves exchanged.
uint32_t flash_word_address(int32_t offset);
// The read of the window's first word that precedes every command or data write.
void flash_dummy_read();
