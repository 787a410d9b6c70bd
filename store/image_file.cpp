// Reading the image file: its length, its AIF words and its data words.
#include "store/image_file.h"
#include "board/failure_report.h"

#include "board/flash.h"
#include "store/image_header.h"
#include "store/image_writer.h"

#include "platform/file_descriptor.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the open file is no image to write, or nullptr when it may be one. A
// FIFO, a device or a folder has no length to trust; nor has a file whose
// bytes do not end where its length says (the kernel's own files report 0
// and yet hold bytes). A read that fails here is left to the AIF read.
const char* refusal(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    if (const char* role = platform_file_role(status))
        return role;
    char byte;
    const ssize_t past_end = ::pread(fd, &byte, 1, status.st_size);
    const ssize_t last = status.st_size > 0 ? ::pread(fd, &byte, 1, status.st_size - 1) : 1;
    if (past_end > 0 || last == 0)
        return "does not hold as many bytes as its length says";
    return nullptr;
}

}  // namespace

std::FILE* open_image_file(const char* path)
{
    // Without blocking: a FIFO with no writer would hold the open for ever.
    file_descriptor descriptor(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const char* reason = descriptor.fd < 0 ? std::strerror(errno) : refusal(descriptor.fd);
    std::FILE* file = nullptr;
    if (reason == nullptr && ::fcntl(descriptor.fd, F_SETFL, 0) == 0)
        file = ::fdopen(descriptor.fd, "rb");
    if (file != nullptr)
        descriptor.release();
    if (file == nullptr) {
        if (reason == nullptr)
            reason = std::strerror(errno);
        print_failure("ERROR: failed to open file\n");
        report_file_problem(path, reason);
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

int read_aif_header(std::FILE* file, uint8_t* aif, const char* path)
{
    for (int at = 0; at < aif_header_size; ++at) {
        errno = 0;
        const int c = std::getc(file);
        if (c == EOF) {
            const int error = errno;
            print_failure("ERROR: reading file\n");
            report_file_problem(path, std::ferror(file) ? std::strerror(error) : "shorter than 44 bytes");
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
