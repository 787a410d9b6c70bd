// List and ListBlocks: the commands that look at the flash and change
// nothing.
#include "shell/maintenance_commands.h"
#include "board/failure_report.h"

#include "board/flash.h"
#include "platform/hardware_facts.h"
#include "shell/flash_check.h"
#include "store/image_header.h"

#include <cstdio>

void cmd_list()
{
    if (!flash_responds())
        return;
    std::printf("Listing images in Flash\n");
    uint32_t blocks_seen = 0;
    for (int32_t number = 0; number < listed_images; ++number) {
        // Through the header the scan took, never a block the map merely
        // gives the number.
        const int32_t block = header_block_of(number);
        if (block < 0)
            continue;
        read_image_header(block);
        print_image_line(header_buffer);
        const uint32_t mask = header_word(header_buffer, header_mask);
        // No line end: whatever comes next continues this line.
        if (mask & blocks_seen)
            print_failure("ERROR: Some blocks in this image have are also allocated to earlier images");
        blocks_seen |= mask;
        const uint32_t sum = image_checksum();
        if (sum != 0)
            print_failure("Checksum error; image checksum is 0x%x, should be 0\n", sum);
    }
}

void cmd_list_blocks()
{
    if (!flash_responds())
        return;
    for (int32_t block = 0; block < flash_blocks; ++block) {
        std::printf("%2d: ", block);
        const uint8_t owner = block_map[static_cast<std::size_t>(block)];
        if (owner == free_block)
            std::printf("(Unused)   ");
        else
            std::printf("(Image %2d) ", owner);
        const int32_t start = block * static_cast<int32_t>(block_size);
        for (int32_t at = 0; at < 20; at += 4)
            std::printf("0x%08x ", read_flash_word(start + at));
        std::printf("\n");
    }
}
