// The verification walk over an image's words, which List, Delete and the
// writers use to check an image and Read uses to copy it out.
#include "board/flash.h"
#include "store/image_header.h"

uint32_t blocks_of_image(uint8_t number)
{
    uint32_t blocks = 0;
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if (block_map[static_cast<std::size_t>(block)] == number)
            blocks |= uint32_t{1} << block;
    }
    return blocks;
}

uint32_t blocks_walked(uint8_t number)
{
    // A block below the image's header block is not the image's start,
    // whatever number the map gives it: the walk begins at the header.
    const int32_t header_block = header_block_of(number);
    const uint32_t below = header_block > 0 ? (uint32_t{1} << header_block) - 1 : 0;
    return blocks_of_image(number) & ~below;
}

uint32_t walk_image(uint32_t blocks, int32_t length, image_word_visitor visit, void* context)
{
    // A length field below the header's own size is damage, not an image
    // without words: the 16 header words are always summed.
    if (length < header_size)
        length = header_size;
    uint32_t sum = 0;
    int32_t walked = 0;
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if ((blocks >> block & 1) == 0)
            continue;
        const int32_t start = block * static_cast<int32_t>(block_size);
        // A last partial word is taken whole, its 0xFF fill included.
        for (uint32_t at = 0; at < block_size && walked < length; at += 4) {
            const uint32_t word = read_flash_word(start + static_cast<int32_t>(at));
            sum += word;
            if (visit != nullptr)
                visit(word, walked, context);
            walked += 4;
        }
    }
    return sum;
}

uint32_t image_checksum()
{
    // The blocks that the block map gives the image, not those of its mask:
    // a block that the scan gave an earlier image is missing from the walk.
    return walk_image(blocks_walked(header_buffer[header_number]),
                      static_cast<int32_t>(header_word(header_buffer, header_length)));
}
