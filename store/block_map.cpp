// The block map and the scan that rebuilds it from the image headers.
#include "board/flash.h"
#include "board/failure_report.h"
#include "board/flash_health.h"
#include "store/image_header.h"

#include <cstdio>

std::array<uint8_t, 16> block_map = {255, 255, 255, 255, 255, 255, 255, 255,
                                     255, 255, 255, 255, 255, 255, 255, 255};
uint32_t image_starts = 0;
std::array<uint8_t, 16> image_start_numbers{};

void read_image_header(int32_t block)
{
    const int32_t start = block * static_cast<int32_t>(block_size);
    for (int at = 0; at < header_size; at += 4)
        set_header_word(header_buffer, at, read_flash_word(start + at));
}

int32_t first_block_of(int32_t number)
{
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if (block_map[static_cast<std::size_t>(block)] == number)
            return block;
    }
    return -1;
}

int32_t header_block_of(int32_t number)
{
    for (int32_t block = 0; block < flash_blocks; ++block) {
        const auto at = static_cast<std::size_t>(block);
        if ((image_starts >> block & 1) != 0 && image_start_numbers[at] == number && block_map[at] == number)
            return block;
    }
    return -1;
}

bool header_is_broken(const uint8_t* header, int32_t block)
{
    const uint32_t mask = header_word(header, header_mask);
    const auto length = static_cast<int32_t>(header_word(header, header_length));
    const uint32_t all_blocks = (uint32_t{1} << flash_blocks) - 1;
    return (mask & ~all_blocks) != 0 || (mask >> block & 1) == 0 || length < header_size ||
           length > flash_blocks * static_cast<int32_t>(block_size);
}

void scan_blocks()
{
    // Chips that have not answered since a poll ran out read as status
    // values, which would pass for an empty flash: the map stays as it is.
    if (flash_not_responding())
        return;
    std::printf("Scanning Flash blocks for usage\n");
    block_map.fill(free_block);
    image_starts = 0;
    for (int32_t block = 0; block < flash_blocks; ++block) {
        read_image_header(block);
        // A header inside a block that an earlier image already claims is
        // part of that image's data, and claims nothing.
        if (!header_is_valid(header_buffer) || block_map[static_cast<std::size_t>(block)] != free_block)
            continue;
        image_starts |= uint32_t{1} << block;
        const uint8_t number = header_buffer[header_number];
        image_start_numbers[static_cast<std::size_t>(block)] = number;
        const uint32_t mask = header_word(header_buffer, header_mask);
        for (int32_t claimed = 0; claimed < flash_blocks; ++claimed) {
            if ((mask >> claimed & 1) == 0)
                continue;
            uint8_t& owner = block_map[static_cast<std::size_t>(claimed)];
            if (owner == free_block)
                owner = number;
            else
                print_failure("ERROR: Two images own block %d\n", claimed);
        }
    }
}
