// Delete, DeleteBlock and DeleteAll: the commands that erase.
#include "board/flash.h"
#include "board/failure_report.h"
#include "shell/block_argument.h"
#include "shell/command_shell.h"
#include "shell/maintenance_commands.h"
#include "store/image_header.h"

#include <cstdio>

// Delete takes the image numbers below this.
constexpr int32_t deletable_images = 32;

void cmd_delete()
{
    const char* word = next_argument();
    if (word == nullptr) {
        print_failure("ERROR: you should supply an image number to delete\n");
        return;
    }
    const int32_t number = read_number(word);
    if (!has_digits(word) || number < 0 || number >= deletable_images) {
        print_failure("ERROR: invalid image number\n");
        return;
    }
    const int32_t first = first_block_of(number);
    if (first < 0) {
        print_failure("ERROR: no such image\n");
        return;
    }
    if (!confirm())
        return;

    read_image_header(first);
    if (image_checksum() != 0) {
        // The blocks past the first cannot be trusted to be this image's;
        // erasing the header alone is enough to remove it.
        print_failure("WARNING: Bad checksum; only deleting first block (block no %d)\n", first);
        erase_flash_block(first);
    } else {
        std::printf("Deleting flash blocks: ");
        // The run of blocks from the first; it stops at the first block that
        // the image does not own.
        for (int32_t block = first;
             block < flash_blocks && block_map[static_cast<std::size_t>(block)] == number; ++block) {
            std::printf("%d ", block);
            std::fflush(stdout);
            erase_flash_block(block);
        }
    }
    std::printf("\n");
    scan_blocks();
}

void cmd_delete_block()
{
    const int32_t block = take_free_block("ERROR: you should supply a block number to delete\n");
    if (block < 0)
        return;
    if (!confirm())
        return;
    std::printf("Delete flash block %d\n", block);
    erase_flash_block(block);
    scan_blocks();
}

void cmd_delete_all()
{
    if (!confirm())
        return;
    std::printf("Deleting flash blocks: ");
    // Block 0 is never erased here, whatever it holds.
    for (int32_t block = 1; block < flash_blocks; ++block) {
        std::printf("%d ", block);
        std::fflush(stdout);
        erase_flash_block(block);
    }
    std::printf("\n");
}
