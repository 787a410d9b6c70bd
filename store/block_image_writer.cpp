// Writing a file into one given block as a one-block image (bmor).
#include "board/erase_skipping.h"
#include "board/flash.h"
#include "board/progress_line.h"
#include "board/failure_report.h"
#include "store/aif_header.h"
#include "store/image_file.h"
#include "store/image_header.h"
#include "store/image_writer.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

// The image name: the path up to its first '.', as much as the header holds.
std::array<char, header_name_size + 1> name_from_path(const char* path)
{
    std::array<char, header_name_size + 1> name{};
    for (int at = 0; at < header_name_size && path[at] != '\0' && path[at] != '.'; ++at)
        name[static_cast<std::size_t>(at)] = path[at];
    return name;
}

// The reason line for path, formatted.
void report_reason(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report_reason(const char* path, const char* format, ...)
{
    char reason[160];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    report_file_problem(path, reason);
}

}  // namespace

int32_t largest_block_image_file()
{
    return static_cast<int32_t>(block_size) - header_size;
}

int write_block_image(int32_t block, const char* path)
{
    // The flash has no other blocks, and the mask has no other bits.
    if (block < 0 || block >= flash_blocks) {
        print_failure("ERROR: invalid block number\n");
        report_reason(path, "the flash has no block %d", block);
        return 0;
    }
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
    if (length > largest_block_image_file()) {
        print_failure("ERROR: image occupies more than one flash block\n");
        // The length read saturates at 2 GB; the reason gives the true size.
        struct stat status;
        const long long size = ::fstat(::fileno(file.get()), &status) == 0 ? status.st_size : length;
        report_reason(path, "%lld bytes; at most %d fit one block beside the image header", size,
                      largest_block_image_file());
        return 0;
    }
    uint8_t aif[aif_header_size];
    if (read_aif_header(file.get(), aif, path) != 0) {
        file.release();
        return 0;
    }
    // Refused before the block, and the image it may hold, is erased.
    const int32_t offset = block * static_cast<int32_t>(block_size);
    if (image_base_mismatch(aif, offset)) {
        std::printf("Image is non-executable AIF file\n");
        print_image_base_mismatch(aif, offset);
        report_reason(path, "linked to run in flash at 0x%x, where the code of block %d does not start",
                      header_word(aif, aif_image_base), block);
        return 0;
    }

    std::printf("Writing %s into flash block %d", path, block);
    std::printf("\nDeleting blocks ready to program:\n");
    // bmor runs from scripts that follow its output: show each long step as it starts.
    std::fflush(stdout);
    // A block that already reads erased is not erased again.
    if (!erase_flash_block_unless_erased(block)) {
        print_failure("ERROR: erasing flash block %d\n", block);
        report_reason(path, "not written: flash block %d could not be erased", block);
        return 0;
    }

    std::printf("Calculating checksum\n");
    const uint32_t seed = checksum_seed(file.get(), length);
    const auto name = name_from_path(path);
    const int32_t data = write_image_header(offset, aif, block, name.data(), uint32_t{1} << block, length,
                                            seed, 0);
    if (data < 0) {
        report_reason(path, "not written: the image header could not be programmed into flash block %d",
                      block);
        return 0;
    }
    const auto image_length = static_cast<int32_t>(header_word(header_buffer, header_length));

    std::rewind(file.get());
    std::printf("Writing image file\n");
    std::fflush(stdout);
    start_progress("Block " + std::to_string(block) + ": " + path, static_cast<uint64_t>(length));
    int32_t at = data;
    for (int64_t taken = 0; taken < length; taken += 4, at += 4) {
        show_progress(static_cast<uint64_t>(taken));
        if (!program_flash_word_into_erased(at, read_data_word(file.get(), length - taken))) {
            print_failure("ERROR: writing flash data at offset 0x%x (%d)\n", at, at);
            report_reason(path, "written only in part: flash block %d failed to program", block);
            return 0;
        }
    }
    finish_progress();
    file.close();

    // bmor keeps no block map: the walk covers the one block written.
    const uint32_t sum = walk_image(uint32_t{1} << block, image_length);
    if (sum != 0) {
        print_failure("Checksum error; image checksum is 0x%x, should be 0\n", sum);
        report_reason(path, "flash block %d does not read back as written", block);
        return 0;
    }
    return 1;
}
