/*
 * Reads a block number argument and accepts it only when it names a free block. Ownership is
 * checked before the flash_responds check and again after it, since a flash that answers again has
 * been rescanned.
 */
#include "shell/block_argument.h"
#include "board/failure_report.h"

#include "board/flash.h"
#include "shell/command_shell.h"
#include "shell/flash_check.h"
#include "store/image_header.h"

#include <cstddef>
#include <cstdio>

int32_t take_free_block(const char* missing)
{
    const char* word = next_argument();
    if (word == nullptr) {
        print_failure("%s", missing);
        return -1;
    }
    const int32_t block = read_number(word);
    // read_number alone would read "3x" as 3 and clamp long numbers, so is_decimal_number must
    // also pass: "+3" is accepted, "-1" and "3x" are refused.
    if (!is_decimal_number(word) || block < 0 || block >= flash_blocks) {
        print_failure("ERROR: invalid block number\n");
        return -1;
    }
    // block_map is read anew on each call, so the second call sees the map as the rescan left it.
    const auto taken = [block] {
        const uint8_t owner = block_map[static_cast<std::size_t>(block)];
        if (owner != free_block)
            print_failure("ERROR: that block is not free (image # %d)\n", owner);
        return owner != free_block;
    };
    // An owned block is refused before the flash is touched at all.
    if (taken() || !flash_responds())
        return -1;
    // A flash that answers again has been rescanned: the block may have
    // an owner now.
    if (taken())
        return -1;
    return block;
}
