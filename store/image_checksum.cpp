// The verification walk: the words of the image whose first header the
// header buffer holds, through the blocks the block map gives it.
#include "board/flash.h"
#include "store/image_header.h"

uint32_t image_checksum()
{
    const uint8_t number = header_buffer[header_number];
    const auto length = static_cast<int32_t>(header_word(header_buffer, header_length));
    uint32_t sum = 0;
    int32_t walked = 0;
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if (block_map[static_cast<std::size_t>(block)] != number)
            continue;
        const int32_t start = block * static_cast<int32_t>(block_size);
        // A last partial word is summed whole, its 0xFF fill included.
        for (uint32_t at = 0; at < block_size && walked < length; at += 4) {
            sum += read_flash_word(start + static_cast<int32_t>(at));
            walked += 4;
        }
    }
    return sum;
}
