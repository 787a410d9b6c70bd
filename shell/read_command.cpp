// Read: copies an image from its flash blocks back into a file, checking
// its checksum on the way.
#include "board/flash.h"
#include "board/failure_report.h"
#include "board/flash_signals.h"
#include "board/program_end.h"
#include "board/window_check.h"
#include "board/progress_line.h"
#include "shell/command_shell.h"
#include "shell/flash_check.h"
#include "shell/transfer_commands.h"
#include "store/image_file.h"
#include "store/image_header.h"

#include "platform/file_descriptor.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A word that means to be a number: a digit first, or a '+' as the other
// commands take it ("+3" is image 3, "+x" is an invalid number).
bool begins_like_number(const char* word)
{
    return (word[0] >= '0' && word[0] <= '9') || word[0] == '+';
}

// What the target of Read is before anything is written to it.
enum class target_kind { missing, regular, other, refused };

// Looks at the target without opening it, so that a FIFO cannot hold the
// command and a file without read permission is still asked about. A
// folder, the board file, the trace, the board time file and a path that
// cannot be looked at are refused,
// with the reason in reason.
target_kind look_at_target(const char* path, const char*& reason)
{
    struct stat status;
    if (stat(path, &status) != 0) {
        if (errno == ENOENT)
            return target_kind::missing;
        reason = std::strerror(errno);
        return target_kind::refused;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = std::strerror(EISDIR);
        return target_kind::refused;
    }
    if (const char* role = platform_file_role(status)) {
        reason = role;
        return target_kind::refused;
    }
    return S_ISREG(status.st_mode) ? target_kind::regular : target_kind::other;
}

// Opens the target for writing. It is cut to length 0 only once it is
// known not to be the board file or another file the platform writes (a
// link could have been made since it was looked at); devices and FIFOs are
// written as they are. nullptr, with the reason in reason, when it cannot
// be written.
std::FILE* open_target(const char* path, const char*& reason)
{
    file_descriptor descriptor;
    {
        // A FIFO that no one reads holds the open: Ctrl-C gives up on it.
        const interruptible_wait wait;
        descriptor.fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    struct stat status;
    if (descriptor.fd < 0 || ::fstat(descriptor.fd, &status) != 0)
        reason = std::strerror(errno);
    else if (const char* role = platform_file_role(status))
        reason = role;
    else if (S_ISREG(status.st_mode) && ::ftruncate(descriptor.fd, 0) != 0)
        reason = std::strerror(errno);
    std::FILE* file = reason == nullptr ? ::fdopen(descriptor.fd, "wb") : nullptr;
    if (file != nullptr)
        descriptor.release();
    else if (reason == nullptr)
        reason = std::strerror(errno);
    return file;
}

// Hands the data bytes of a walked word to the file in the order in which
// they were packed, least significant first, and none past the image's
// length: the header's 64 bytes stay out.
// After the first failed write (a FIFO or pipe whose reader left, a full
// device) nothing more is written; the walk goes on for the checksum.
struct image_copy {
    std::FILE* file;
    int32_t length;
    int error;  // of the first failed write, or 0
};

void copy_data_bytes(uint32_t word, int32_t walked, void* context)
{
    auto& copy = *static_cast<image_copy*>(context);
    if (walked >= header_size)
        show_progress(static_cast<uint64_t>(walked - header_size));
    for (int32_t lane = 0; lane < 4 && walked >= header_size && walked + lane < copy.length; ++lane) {
        if (copy.error != 0)
            return;
        errno = 0;
        if (std::fputc(static_cast<int>(word >> (8 * lane) & 0xFF), copy.file) == EOF)
            copy.error = errno != 0 ? errno : EIO;
    }
}

// The checksum walk over the image whose header the header buffer holds,
// copying its data into file. Returns the sum; write_error is the error of
// the first failed write, or 0. The progress line stays open: the caller
// ends it once the window is known to have held.
uint32_t copy_image(std::FILE* file, const char* path, int& write_error)
{
    image_copy copy{file, static_cast<int32_t>(header_word(header_buffer, header_length)), 0};
    const int32_t data = copy.length > header_size ? copy.length - header_size : 0;
    start_progress("Image " + std::to_string(header_buffer[header_number]) + " into " + path,
                   static_cast<uint64_t>(data));
    const uint32_t sum =
        walk_image(blocks_walked(header_buffer[header_number]), copy.length, copy_data_bytes, &copy);
    write_error = copy.error;
    return sum;
}

}  // namespace

void cmd_read()
{
    const char* number_word = next_argument();
    if (number_word == nullptr || !begins_like_number(number_word)) {
        print_failure("ERROR: you must supply an image number\n");
        return;
    }
    if (!is_decimal_number(number_word)) {
        print_failure("ERROR: invalid image number\n");
        return;
    }
    const int32_t number = read_number(number_word);
    // 255 marks a free block in the map: no image carries it.
    const auto image_is_empty = [number] {
        const int32_t first = header_block_of(number);
        if (first < 0)
            print_failure("ERROR: image %d is empty\n", number);
        return first < 0;
    };
    if (image_is_empty())
        return;
    const char* path = next_argument();
    if (path == nullptr) {
        print_failure("ERROR: you must supply a file name\n");
        return;
    }
    const char* extra = next_argument();
    if (extra != nullptr) {
        print_failure("ERROR: bad option %s\n", extra);
        return;
    }
    // Only an existing regular file is asked about: a device or a FIFO
    // holds nothing that writing would lose.
    const char* reason = nullptr;
    const target_kind target = look_at_target(path, reason);
    if (target == target_kind::refused) {
        print_failure("ERROR: failed to open file\n");
        report_file_problem(path, reason);
        return;
    }
    // A flash that answers again has been rescanned: the image may be gone.
    if (!flash_responds() || image_is_empty())
        return;
    const int32_t block = header_block_of(number);
    if (target == target_kind::regular) {
        std::printf("WARNING: this will overwrite the file %s\n", path);
        if (!confirm())
            return;
    }
    // The header is checked before the file is cut or created, so that a
    // corrupt image costs the user no file.
    read_image_header(block);
    if (!header_is_valid(header_buffer)) {
        print_failure("ERROR: image header is corrupt\n");
        return;
    }
    image_file file(open_target(path, reason));
    if (file.get() == nullptr) {
        print_failure("ERROR: failed to open file\n");
        report_file_problem(path, reason);
        return;
    }
    int write_error = 0;
    const uint32_t sum = copy_image(file.get(), path, write_error);
    // Words read through a window that was lost meanwhile are not the
    // image: the file goes, and so does the session. The progress line
    // ends where it got to, not at "done".
    if (!window_still_ours()) {
        file.close();
        if (target != target_kind::other)
            std::remove(path);
        std::exit(finish_program(1));
    }
    finish_progress();
    errno = 0;
    if (!file.close() || write_error != 0) {
        const int error = write_error != 0 ? write_error : errno != 0 ? errno : EIO;
        print_failure("ERROR: writing file\n");
        report_file_problem(path, std::strerror(error));
    }
    if (sum != 0)
        print_failure("Checksum error; image checksum is 0x%x, should be 0\n", sum);
}
