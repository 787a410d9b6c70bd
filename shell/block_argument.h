// The block-number argument of TestBlock and DeleteBlock.
#pragma once

#include <cstdint>

// Takes the next word as the number of a free block. Prints missing when
// there is no word, or why the number is refused, and then returns -1;
// also -1 when the flash is not responding (see flash_responds).
int32_t take_free_block(const char* missing);
