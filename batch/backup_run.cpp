// The frame of bmor's whole-flash commands: the backup file checked before
// the platform starts, the command, the shut-down after it worked.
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

// Save and verify/restore are checked differently: save only refuses a path that exists but is not
// a regular file, while verify and restore need an open regular file of exactly backup_file_size
// bytes, 0x400000 = 4,194,304.
bool check_backup_file(const backup_request& request, backup_check& check)
{
    const char* path = request.path;
    if (request.action == backup_action::save) {
        // The board file is looked for once the platform knows it.
        struct stat status {};
        // A missing path passes, since save will create it.
        if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
            check.error = std::string("ERROR: ") + path + " is not a regular file\n";
            check.reason = "not a regular file";
            return false;
        }
        return true;
    }
    // Non-blocking, so that a FIFO is refused instead of waited on.
    file_descriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.fd < 0 || fstat(file.fd, &status) != 0) {
        check.reason = std::strerror(errno);
        check.error = std::string("ERROR: cannot open ") + path + ": " + check.reason + "\n";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        check.error = std::string("ERROR: ") + path + " is not a regular file\n";
        check.reason = "not a regular file";
        return false;
    }
    // A file of 4,194,303 bytes is refused with the reason "size is 4194303 bytes, not 4194304".
    if (status.st_size != backup_file_size) {
        const std::string size = std::to_string(static_cast<long long>(status.st_size));
        const std::string whole = std::to_string(static_cast<long long>(backup_file_size));
        check.error = std::string("ERROR: ") + path + " is " + size + " bytes, not " + whole +
                      ": it does not hold the whole flash\n";
        check.reason = "size is " + size + " bytes, not " + whole;
        return false;
    }
    // The open descriptor moves into check.fd, for run_backup to own; on every refusal above,
    // `file` closes it when it goes out of scope.
    check.fd = file.release();
    return true;
}

bool read_backup_block(int file_descriptor, const char* path, int32_t block, std::vector<uint32_t>& words)
{
    // Static, so the 262,144-byte buffer (block_words * 4) is allocated once and reused for every
    // block.
    static std::vector<uint8_t> bytes(block_words * 4);
    // Block b starts at byte b * 262144 of the file: block 2 at 524288.
    const off_t start = static_cast<off_t>(block) * static_cast<off_t>(bytes.size());
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop resumes at start + done; EINTR is
    // retried, and 0 means end of file.
    while (done < bytes.size()) {
        const ssize_t got = pread(file_descriptor, bytes.data() + done, bytes.size() - done,
                                  start + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The file was cut short after it was checked.
            const char* reason = got < 0 ? std::strerror(errno) : "file is shorter now";
            print_failure("ERROR: reading %s: %s\n", path, reason);
            report_file_problem(path, reason);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    words.resize(block_words);
    // Least significant byte first: file bytes 01 02 03 04 become the word 0x04030201.
    for (std::size_t k = 0; k < block_words; ++k) {
        const uint8_t* b = bytes.data() + 4 * k;
        words[k] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                   static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    return true;
}

int run_backup(const backup_request& request, int backup_fd)
{
    // The checked file, closed however the run ends.
    const file_descriptor backup(backup_fd);
    // The save target is checked here rather than in check_backup_file because the board-file test
    // needs the started platform; a refused target returns before bring_up_board.
    if (request.action == backup_action::save && !check_save_target(request.path)) {
        std::fflush(stdout);
        return 1;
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
    // On failure the board is not shut down, as on bmor's file-writing path.
    if (done != 1)
        return 1;
    shut_down_board();
    return 0;
}
