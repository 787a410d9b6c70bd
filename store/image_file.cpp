// Reading the image file: its length, its AIF words and its data words.
#include "store/image_file.h"
#include "board/failure_report.h"

#include "board/flash.h"
#include "store/image_header.h"
#include "store/image_writer.h"

#include <cstdio>
#include <sys/stat.h>

std::FILE* open_image_file(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    struct stat status;
    if (file != nullptr && (::fstat(::fileno(file), &status) != 0 || S_ISDIR(status.st_mode))) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

int32_t file_length(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(file);
    std::rewind(file);
    // A file past what a signed 32-bit length holds is far beyond the
    // flash; it reads as the largest length so that no block count wraps.
    if (end < 0)
        return -1;
    return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
}

int read_aif_header(std::FILE* file, uint8_t* aif)
{
    for (int at = 0; at < aif_header_size; ++at) {
        const int c = std::getc(file);
        if (c == EOF) {
            print_failure("ERROR: reading file\n");
            std::fclose(file);
            return -1;
        }
        aif[at] = static_cast<uint8_t>(c);
    }
    std::rewind(file);
    return 0;
}

int32_t image_block_count(int32_t length)
{
    const int64_t bytes = int64_t{length} + header_size;
    const int64_t count = (bytes + block_size - 1) / block_size;
    return count > flash_blocks ? flash_blocks + 1 : static_cast<int32_t>(count);
}

uint32_t read_data_word(std::FILE* file, int64_t left)
{
    uint32_t word = 0;
    // The programs have one thread: the unlocked getc spares a lock per
    // byte, which was a sixth of a whole-flash Program.
    for (int lane = 0; lane < 4; ++lane) {
        const int c = lane < left ? getc_unlocked(file) : EOF;
        const uint32_t byte = c == EOF ? 0xFF : static_cast<uint32_t>(c);
        word |= byte << (8 * lane);
    }
    return word;
}

uint32_t checksum_seed(std::FILE* file, int32_t length)
{
    std::rewind(file);
    uint32_t seed = 0;
    for (int64_t taken = 0; taken < length; taken += 4)
        seed += read_data_word(file, length - taken);
    return seed;
}
