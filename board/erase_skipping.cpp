// Erasing and programming only what must change. A block erase takes about
// a second on the board and a word program about 9 us, while reading a word
// takes about 1 us: a block that already reads erased is cheaper to read
// through than to erase again, and a word of all ones needs no program in a
// block that is erased.
#include "board/erase_skipping.h"

#include "board/flash.h"
#include "board/flash_health.h"
#include "store/image_header.h"

namespace {

constexpr uint32_t erased_word = 0xFFFFFFFF;

bool block_reads_erased(int32_t block)
{
    const int32_t start = block * static_cast<int32_t>(block_size);
    for (int32_t at = start; at < start + static_cast<int32_t>(block_size); at += 4) {
        if (read_flash_word(at) != erased_word)
            return false;
    }
    return true;
}

}  // namespace

int erase_flash_block_unless_erased(int32_t block)
{
    // A flash that has stopped answering reads status, not data: it is
    // left to erase_flash_block, which refuses it.
    if (flash_not_responding() || block < 0 || block >= flash_blocks || !block_reads_erased(block))
        return erase_flash_block(block);
    // What a successful erase leaves: the block is free.
    block_map[static_cast<std::size_t>(block)] = free_block;
    return 1;
}

int program_flash_word_into_erased(int32_t offset, uint32_t value)
{
    if (value != erased_word)
        return program_flash_word(offset, value);
    // The word already holds it; the result is what a program would give
    // on a flash that has stopped answering.
    return flash_not_responding() ? 0 : 1;
}
