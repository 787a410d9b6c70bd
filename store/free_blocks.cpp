// Choosing the blocks for a new image from the block map.
#include "board/flash.h"
#include "store/image_header.h"
#include "store/image_writer.h"

int32_t find_free_blocks(int32_t count, int32_t start, uint32_t& mask)
{
    mask = 0;
    if (start >= 0) {
        // From a given start the blocks have to be adjacent and all free.
        for (int64_t block = start; block < int64_t{start} + count; ++block) {
            if (block >= flash_blocks || block_map[static_cast<std::size_t>(block)] != free_block)
                return -1;
            mask |= uint32_t{1} << block;
        }
        return start;
    }
    // Otherwise the lowest free blocks, adjacent or not.
    int32_t first = -1;
    int32_t found = 0;
    for (int32_t block = 0; block < flash_blocks && found < count; ++block) {
        if (block_map[static_cast<std::size_t>(block)] != free_block)
            continue;
        mask |= uint32_t{1} << block;
        if (first < 0)
            first = block;
        ++found;
    }
    return found == count ? first : -1;
}
