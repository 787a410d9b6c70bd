// Delete, DeleteBlock and DeleteAll: the commands that erase.
#include "board/erase_skipping.h"
#include "board/flash.h"
#include "board/failure_report.h"
#include "board/flash_signals.h"
#include "platform/hardware_facts.h"
#include "shell/block_argument.h"
#include "shell/command_shell.h"
#include "shell/flash_check.h"
#include "shell/maintenance_commands.h"
#include "store/image_header.h"

#include <array>
#include <cstdio>

namespace {

// Whether the block starts with an image header's signature: then it is
// the first block of an image of its own.
bool block_begins_an_image(int32_t block)
{
    uint8_t header[8];
    set_header_word(header, header_number,
                    read_flash_word(block * static_cast<int32_t>(block_size) + header_number));
    return header_is_valid(header) != 0;
}

// The blocks of the image whose header the header buffer holds and whose
// first block is first: those its header claims and the block map gives
// it, from its header block on. Within the image's data every block goes,
// whatever its first bytes look like: they are data. A block that the
// scan took as the start of another image (one that shares the number)
// stays, and so does a block past the data that begins with a header: the
// mask claims it by damage, and it may hold an image of its own. data gets
// the blocks that hold the image's data.
uint32_t blocks_to_delete(int32_t number, int32_t first, uint32_t& data)
{
    const uint32_t claimed = header_word(header_buffer, header_mask);
    const auto length = static_cast<int32_t>(header_word(header_buffer, header_length));
    uint32_t blocks = 0;
    data = 0;
    int64_t walked = 0;  // image bytes in the blocks before this one
    for (int32_t block = first; block < flash_blocks; ++block) {
        if (block_map[static_cast<std::size_t>(block)] != number)
            continue;
        const bool holds_data = walked < length;
        walked += block_size;
        if (holds_data)
            data |= uint32_t{1} << block;
        if ((claimed >> block & 1) == 0)
            continue;
        if (block == first) {
            blocks |= uint32_t{1} << block;
            continue;
        }
        if ((image_starts >> block & 1) != 0)
            continue;
        if (holds_data || !block_begins_an_image(block))
            blocks |= uint32_t{1} << block;
    }
    return blocks;
}

// Which image's header, other than the one in first, claims each block:
// claimant[k] is its number, or free_block. The headers are those the scan
// took as images and those past the data of the image being deleted that
// its mask took by damage; header-shaped bytes within its data are data.
// A header whose mask names blocks the flash does not have is broken, and
// claims nothing.
void find_other_claims(int32_t number, int32_t first, uint32_t data, std::array<uint8_t, 16>& claimant)
{
    claimant.fill(free_block);
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if (block == first || (data >> block & 1) != 0)
            continue;
        const bool own_block = block_map[static_cast<std::size_t>(block)] == number;
        if ((image_starts >> block & 1) == 0 && !own_block)
            continue;
        const int32_t start = block * static_cast<int32_t>(block_size);
        uint8_t header[header_mask + 4];
        set_header_word(header, header_number, read_flash_word(start + header_number));
        set_header_word(header, header_mask, read_flash_word(start + header_mask));
        const uint32_t mask = header_word(header, header_mask);
        if (!header_is_valid(header) || (mask >> flash_blocks) != 0)
            continue;
        for (int32_t claimed = 0; claimed < flash_blocks; ++claimed) {
            if ((mask >> claimed & 1) != 0 && claimant[static_cast<std::size_t>(claimed)] == free_block)
                claimant[static_cast<std::size_t>(claimed)] = header[header_number];
        }
    }
}

// Erases the blocks of mask in ascending order with erase, each shown on
// the line as it starts; returns the blocks whose erase failed.
uint32_t erase_listed_blocks(uint32_t blocks, int (*erase)(int32_t block) = erase_flash_block)
{
    uint32_t failed = 0;
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if ((blocks >> block & 1) == 0)
            continue;
        if (flash_command_stopped())
            break;
        std::printf("%d ", block);
        std::fflush(stdout);
        if (!erase(block))
            failed |= uint32_t{1} << block;
    }
    return failed;
}

void report_failed_erases(uint32_t failed)
{
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if (failed >> block & 1)
            print_failure("ERROR: erasing flash block %d\n", block);
    }
}

}  // namespace

void cmd_delete()
{
    const char* word = next_argument();
    if (word == nullptr) {
        print_failure("ERROR: you should supply an image number to delete\n");
        return;
    }
    const int32_t number = read_number(word);
    if (!is_decimal_number(word) || number < 0 || number >= deletable_images) {
        print_failure("ERROR: invalid image number\n");
        return;
    }
    // The image is reached through the header the scan took: a block that
    // the map gives the number is not its header for that alone.
    const auto no_such_image = [number] {
        if (header_block_of(number) >= 0)
            return false;
        print_failure("ERROR: no such image\n");
        return true;
    };
    // A flash that answers again has been rescanned: the image may be gone.
    if (no_such_image() || !flash_responds() || no_such_image())
        return;
    const int32_t first = header_block_of(number);
    if (!confirm())
        return;

    read_image_header(first);
    uint32_t failed = 0;
    std::array<uint8_t, 16> claimant{};  // filled where blocks may be kept
    uint32_t kept = 0;
    char action[40];
    std::snprintf(action, sizeof action, "erasing image %d from", number);
    // A header that no writer makes (its mask or length impossible, as a
    // cut write leaves it) cannot say which blocks are its image's.
    if (header_is_broken(header_buffer, first) || image_checksum() != 0) {
        // The blocks past the first cannot be trusted to be this image's;
        // erasing the header alone is enough to remove it.
        print_failure("WARNING: Bad checksum; only deleting first block (block no %d)\n", first);
        const flash_command_scope scope(action, uint32_t{1} << first);
        if (!erase_flash_block(first))
            failed = uint32_t{1} << first;
    } else {
        uint32_t data = 0;
        uint32_t blocks = blocks_to_delete(number, first, data);
        // A block that another image's header claims too may hold that
        // image's words: it stays.
        find_other_claims(number, first, data, claimant);
        for (int32_t block = 0; block < flash_blocks; ++block) {
            if ((blocks >> block & 1) != 0 && block != first && claimant[static_cast<std::size_t>(block)] != free_block)
                kept |= uint32_t{1} << block;
        }
        blocks &= ~kept;
        const flash_command_scope scope(action, blocks);
        std::printf("Deleting flash blocks: ");
        failed = erase_listed_blocks(blocks);
    }
    std::printf("\n");
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if (kept >> block & 1)
            print_failure("WARNING: block %d is also claimed by image %d; kept\n", block,
                          claimant[static_cast<std::size_t>(block)]);
    }
    report_failed_erases(failed);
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
    std::fflush(stdout);
    {
        const flash_command_scope scope("erasing", uint32_t{1} << block);
        if (!erase_flash_block_unless_erased(block))
            print_failure("ERROR: erasing flash block %d\n", block);
    }
    scan_blocks();
}

void cmd_delete_all()
{
    if (!flash_responds())
        return;
    if (!confirm())
        return;
    std::printf("Deleting flash blocks: ");
    bool stopped = false;
    {
        const flash_command_scope scope("erasing", 0xFFFE);
        // Block 0 is never erased here, whatever it holds; blocks that
        // already read erased are not erased again.
        const uint32_t failed = erase_listed_blocks(0xFFFE, erase_flash_block_unless_erased);
        stopped = flash_command_was_stopped();
        std::printf("\n");
        report_failed_erases(failed);
    }
    // Stopped part way, the map still gives blocks to images whose headers
    // are gone: it is made again from the flash. A whole DeleteAll keeps
    // its map.
    if (stopped)
        scan_blocks();
}
