#include "convert/dcb_convert.h"
#include "convert/dcb_format.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Input is taken in whole blocks of this size; every block but the last is
// full, so each starts on a line boundary and the fixed text of the output
// lines, laid down once, stays valid from block to block.
constexpr std::size_t input_block_size = 64 * 1024;
static_assert(input_block_size % dcb_values_per_line == 0);
constexpr std::size_t lines_per_block = input_block_size / dcb_values_per_line;
// A full block, or a last short block with the closing text after it.
constexpr std::size_t output_block_size = lines_per_block * dcb_line_length + dcb_closing_length;

alignas(64) unsigned char input_block[input_block_size];
alignas(64) char output_block[output_block_size];

// Closes the descriptor on every way out unless closed explicitly first.
// dcbgen links nothing of twk's and bmor's code, so it keeps this owner of
// its own in place of the platform layer's.
struct file_descriptor {
    int fd = -1;
    ~file_descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Returns 1 when the close succeeded.
    int close_now()
    {
        int result = ::close(fd);
        fd = -1;
        return result == 0 ? 1 : 0;
    }
};

// The line after an ERROR line that says which file failed and why.
void report_reason(const char* name, const char* reason)
{
    std::fprintf(stderr, "%s: %s: %s\n", dcbgen_name, name, reason);
}

// Reads until the buffer is full or the input ends; a pipe or a terminal may
// hand over less at a time. Returns the count read, or -1 on a read error.
long read_block(int fd, unsigned char* buffer, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::read(fd, buffer + filled, size - filled);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<long>(filled);
}

// Writes all of the buffer, resuming after short writes. Returns 1 or 0.
int write_all(int fd, const char* buffer, std::size_t size)
{
    while (size > 0) {
        ssize_t put = ::write(fd, buffer, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        buffer += put;
        size -= static_cast<std::size_t>(put);
    }
    return 1;
}

// Opens the input; a folder counts as an input that cannot be opened, so
// that it is refused before the output is created.
int open_input(const char* name, file_descriptor& input, struct stat& status)
{
    input.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (input.fd < 0 || ::fstat(input.fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = input.fd < 0 || !S_ISDIR(status.st_mode) ? errno : EISDIR;
        std::fprintf(stderr, "ERROR: opening input file %s\n", name);
        report_reason(name, std::strerror(error));
        return 0;
    }
    return 1;
}

// Opens the output without cutting it, and refuses it when it is the input
// itself (the same name, or another name for the same file through a link):
// cutting it then would lose the input before it is read. Only then is a
// regular file that holds something emptied; devices and pipes are written
// as they are. An empty file is not cut: the file system takes a cut file
// for one rewritten in place and pushes all of the new output to the disk
// when it is closed, which doubled the time of a conversion into a new file.
// The name "-" is standard output, written as the shell opened it (never
// cut: ">>" means to keep what the file holds).
int open_output(const char* name, const struct stat& input_status, file_descriptor& output)
{
    const bool standard_output = std::strcmp(name, "-") == 0;
    output.fd = standard_output ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)
                                : ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat status;
    const char* reason = nullptr;
    if (output.fd < 0 || ::fstat(output.fd, &status) != 0)
        reason = std::strerror(errno);
    else if (status.st_dev == input_status.st_dev && status.st_ino == input_status.st_ino)
        reason = "is the input file";
    else if (!standard_output && S_ISREG(status.st_mode) && status.st_size != 0 &&
             ::ftruncate(output.fd, 0) != 0)
        reason = std::strerror(errno);
    if (reason != nullptr) {
        std::fprintf(stderr, "ERROR: opening output file %s\n", name);
        report_reason(name, reason);
        return 0;
    }
    return 1;
}

// Reads the next block into input_block: its count, or -1 after printing
// the failure.
long read_input_block(int input, const char* input_name)
{
    long got = read_block(input, input_block, input_block_size);
    if (got < 0) {
        const int error = errno;
        std::fprintf(stderr, "ERROR: reading input file %s\n", input_name);
        report_reason(input_name, std::strerror(error));
    }
    return got;
}

// Streams the blocks, the first of which is already in input_block with
// first_count bytes; returns 1, or 0 after printing the failure.
int convert_blocks(int input, const char* input_name, long first_count, int output, const char* output_name)
{
    fill_dcb_lines(output_block, lines_per_block);
    for (long got = first_count;; got = read_input_block(input, input_name)) {
        if (got < 0)
            return 0;
        std::size_t count = static_cast<std::size_t>(got);
        std::size_t length;
        bool last = count < input_block_size;
        if (!last) {
            format_dcb_lines(input_block, lines_per_block, output_block);
            length = lines_per_block * dcb_line_length;
        } else {
            // Overwrites the fixed text, which no later block needs.
            length = format_dcb_text(input_block, count, output_block);
            for (std::size_t i = 0; i < dcb_closing_length; ++i)
                output_block[length + i] = dcb_closing_text[i];
            length += dcb_closing_length;
        }
        if (!write_all(output, output_block, length)) {
            const int error = errno;
            std::fprintf(stderr, "ERROR: writing output file %s\n", output_name);
            report_reason(output_name, std::strerror(error));
            return 0;
        }
        if (last)
            return 1;
    }
}

}  // namespace

int convert_file_to_dcb(const char* input_name, const char* output_name)
{
    file_descriptor input;
    struct stat input_status;
    if (!open_input(input_name, input, input_status))
        return 0;

    // The first block is read before the output is opened: an input that
    // cannot be read costs the user no output file.
    const long first_count = read_input_block(input.fd, input_name);
    if (first_count < 0)
        return 0;

    file_descriptor output;
    if (!open_output(output_name, input_status, output))
        return 0;

    if (!convert_blocks(input.fd, input_name, first_count, output.fd, output_name))
        return 0;
    // A delayed write failure shows only here.
    if (!output.close_now()) {
        const int error = errno;
        std::fprintf(stderr, "ERROR: writing output file %s\n", output_name);
        report_reason(output_name, std::strerror(error));
        return 0;
    }
    return 1;
}
