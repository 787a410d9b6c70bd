// Erase and program steps that leave out what the flash already holds.
#pragma once

#include <cstdint>

// As erase_flash_block, but a block that reads 0xFFFFFFFF in every word
// is not erased again: its block map entry is set free, as an erase would.
// A block with any 0 bit is erased.
int erase_flash_block_unless_erased(int32_t block);

// As program_flash_word, for a word of a block that is erased: a value of
// 0xFFFFFFFF is already there and is not programmed.
int program_flash_word_into_erased(int32_t offset, uint32_t value);
