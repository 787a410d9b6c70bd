// The frame of bmor's whole-flash commands: the backup file checked before
// the board is brought up, the command, the shut-down after it worked.
#include "batch/flash_backup.h"

#include "board/bring_up.h"
#include "board/failure_report.h"
#include "board/flash.h"
#include "platform/file_descriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_backup_file(const char* path)
{
    // Non-blocking, so that a FIFO is refused instead of waited on.
    file_descriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) {
        print_failure("ERROR: cannot open %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    struct stat status {};
    if (fstat(file.fd, &status) != 0) {
        print_failure("ERROR: cannot open %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        print_failure("ERROR: %s is not a regular file\n", path);
        return -1;
    }
    if (status.st_size != backup_file_size) {
        print_failure("ERROR: %s is %lld bytes, not %lld: it does not hold the whole flash\n", path,
                      static_cast<long long>(status.st_size), static_cast<long long>(backup_file_size));
        return -1;
    }
    return file.release();
}

bool read_backup_block(int file_descriptor, const char* path, int32_t block, std::vector<uint32_t>& words)
{
    static std::vector<uint8_t> bytes(block_words * 4);
    const off_t start = static_cast<off_t>(block) * static_cast<off_t>(bytes.size());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(file_descriptor, bytes.data() + done, bytes.size() - done,
                                  start + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The file was cut short after it was checked.
            print_failure("ERROR: reading %s: %s\n", path, got < 0 ? std::strerror(errno) : "file is shorter now");
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    words.resize(block_words);
    for (std::size_t k = 0; k < block_words; ++k) {
        const uint8_t* b = bytes.data() + 4 * k;
        words[k] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                   static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    return true;
}

int run_backup(const backup_request& request)
{
    // A file that cannot be restored from or compared with is refused
    // before bring-up, so that nothing on the board is touched.
    file_descriptor backup;
    if (request.action == backup_action::save) {
        if (!check_save_target(request.path)) {
            std::fflush(stdout);
            return 1;
        }
    } else {
        backup.fd = open_backup_file(request.path);
        if (backup.fd < 0) {
            std::fflush(stdout);
            return 1;
        }
    }

    bring_up_board();

    int done = 0;
    switch (request.action) {
    case backup_action::save:
        done = save_flash(request.path);
        break;
    case backup_action::verify:
        done = verify_flash(backup.fd, request.path);
        break;
    case backup_action::restore:
        done = restore_flash(backup.fd, request.path);
        break;
    case backup_action::none:
        break;
    }
    std::fflush(stdout);
    if (done != 1)
        return 1;
    shut_down_board();
    return 0;
}
