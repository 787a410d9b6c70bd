// Writing a file into free blocks as a new numbered image (Program).
#include "store/image_writer.h"
#include "board/failure_report.h"

#include "board/erase_skipping.h"
#include "board/flash.h"
#include "board/flash_signals.h"
#include "board/progress_line.h"
#include "store/aif_header.h"
#include "store/image_file.h"
#include "store/image_header.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t progress_step = 512;

// Erases the chosen blocks in increasing order, but for those that already
// read erased; 0 at the first that fails.
int erase_chosen_blocks(uint32_t mask)
{
    std::printf("\nDeleting blocks ready to program:\n");
    for (int32_t block = 0; block < flash_blocks; ++block) {
        if ((mask >> block & 1) == 0)
            continue;
        if (flash_command_stopped())
            return 0;
        std::printf("Deleting block %d \n", block);
        std::fflush(stdout);  // an erase takes about a second on the board
        if (!erase_flash_block_unless_erased(block)) {
            print_failure("ERROR: erasing flash block %d\n", block);
            return 0;
        }
    }
    return 1;
}

// Programs the file's words behind the header at offset, on through the
// blocks of mask, with a progress mark every 512 bytes of flash (at a
// terminal, the progress line named by what instead). The blocks are
// erased: words of all ones are left as they are.
int program_image_data(std::FILE* file, int32_t length, int32_t offset, int32_t block, uint32_t mask,
                       const std::string& what)
{
    std::rewind(file);
    std::printf("Writing image file\n");
    const bool line = progress_at_terminal();
    if (line)
        start_progress(what, static_cast<uint64_t>(length));
    else
        std::printf("#");
    std::fflush(stdout);
    for (int64_t taken = 0; taken < length; taken += 4) {
        if (offset % progress_step == 0) {
            if (line) {
                show_progress(static_cast<uint64_t>(taken));
            } else {
                std::printf("#");
                std::fflush(stdout);
            }
        }
        // A full block: the data goes on at the start of the image's next
        // block, which need not be adjacent.
        if (offset % static_cast<int32_t>(block_size) == 0) {
            ++block;
            while (block < flash_blocks && (mask >> block & 1) == 0) {
                ++block;
                offset += static_cast<int32_t>(block_size);
            }
        }
        const uint32_t word = read_data_word(file, length - taken);
        if (flash_command_stopped())
            return 0;
        if (!program_flash_word_into_erased(offset, word)) {
            // The progress line is ended by the message; the marks are not.
            print_failure(line ? "ERROR: writing flash data at offset 0x%x (%d)\n"
                               : "\nERROR: writing flash data at offset 0x%x (%d)\n",
                          offset, offset);
            return 0;
        }
        offset += 4;
    }
    if (line)
        finish_progress();
    else
        std::printf("\n");
    return 1;
}

// Why find_free_blocks found no room: the file needs more blocks than the
// flash has, than are free, or than lie free and side by side from start.
std::string no_room_reason(int32_t length, int32_t count, int32_t start)
{
    const std::string needed = std::to_string(length) + " bytes need " +
                               (count > flash_blocks ? "more than " + std::to_string(flash_blocks) + " blocks"
                                                     : std::to_string(count) + (count == 1 ? " block" : " blocks")) +
                               " with the image header";
    if (count > flash_blocks)
        return needed + "; the flash has " + std::to_string(flash_blocks);
    int32_t free_blocks = 0;
    for (uint8_t owner : block_map)
        free_blocks += owner == free_block ? 1 : 0;
    if (start < 0 || free_blocks < count)
        return needed + "; " + std::to_string(free_blocks) + (free_blocks == 1 ? " is" : " are") + " free";
    return needed + ", free and side by side from block " + std::to_string(start);
}

// Reads the new image back through the rescanned block map.
int verify_written_image(int32_t number, int32_t first)
{
    if (block_map[static_cast<std::size_t>(first)] != static_cast<uint8_t>(number)) {
        print_failure("ERROR: image %d is not in flash after writing\n", number);
        return 0;
    }
    read_image_header(first);
    const uint32_t sum = image_checksum();
    if (sum != 0) {
        print_failure("Checksum error; image checksum is 0x%x, should be 0\n", sum);
        return 0;
    }
    return 1;
}

}  // namespace

int write_image(int32_t number, const char* name, int32_t start, const char* path, int noboot)
{
    image_file file(open_image_file(path));
    if (file.get() == nullptr)
        return 0;
    const int32_t length = file_length(file.get());
    if (length < 0) {
        const int error = errno;
        print_failure("ERROR: reading file\n");
        report_file_problem(path, std::strerror(error));
        return 0;
    }
    const int32_t count = image_block_count(length);
    uint32_t mask = 0;
    const int32_t first = find_free_blocks(count, start, mask);
    if (first < 0) {
        print_failure("ERROR: no room for the image in flash\n");
        report_file_problem(path, no_room_reason(length, count, start).c_str());
        return 0;
    }
    uint8_t aif[aif_header_size];
    if (read_aif_header(file.get(), aif, path) != 0) {
        file.release();
        return 0;
    }
    // An image that can never run where it would go is refused before any
    // block is erased.
    const int32_t offset = first * static_cast<int32_t>(block_size);
    if (image_base_mismatch(aif, offset)) {
        std::printf("Image is non-executable AIF file\n");
        print_image_base_mismatch(aif, offset);
        return 0;
    }

    if (count == 1) {
        std::printf("Writing %s into flash block %d", path, first);
    } else {
        std::printf("Writing %s into flash: blocks ", path);
        for (int32_t block = 0; block < flash_blocks; ++block) {
            if (mask >> block & 1)
                std::printf("%d ", block);
        }
    }
    char action[40];
    std::snprintf(action, sizeof action, "writing image %d into", number);
    // The flash change ends with the image's last word: SIGINT during the
    // rescan and the read-back of a whole image interrupts nothing.
    int programmed = 0;
    {
        const flash_command_scope scope(action, mask);
        if (!erase_chosen_blocks(mask))
            return 0;

        std::printf("Calculating checksum\n");
        const uint32_t seed = checksum_seed(file.get(), length);
        const int32_t data = write_image_header(offset, aif, number, name, mask, length, seed, noboot);
        if (data < 0)
            return 0;

        std::string what = "Image " + std::to_string(number) + (count == 1 ? " into block" : " into blocks");
        for (int32_t block = 0; block < flash_blocks; ++block) {
            if (mask >> block & 1) {
                what += ' ';
                what += std::to_string(block);
            }
        }
        programmed = program_image_data(file.get(), length, data, first, mask, what);
    }
    file.close();
    // The header is in flash: the block map has to learn of it either way.
    scan_blocks();
    if (!programmed)
        return 0;
    return verify_written_image(number, first);
}
