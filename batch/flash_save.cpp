// bmor --save: the whole flash into a file. The bytes go to a temporary
// file in FILE's folder, which is flushed to the disk and renamed into
// place only when whole: an interrupted save never leaves a partial FILE,
// and an existing FILE stays as it was until the new one replaces it.
#include "batch/flash_backup.h"
#include "board/progress_line.h"

#include "board/failure_report.h"
#include "board/flash.h"
#include "platform/file_descriptor.h"
#include "board/window_check.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The signals that end the program by default while it saves; each first
// removes the temporary file. SIGXFSZ comes when the file would pass the
// user's file size limit.
constexpr int cleanup_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ};

// For the signal handler: the temporary file's name while it exists.
char temporary_path[PATH_MAX];
volatile sig_atomic_t temporary_exists = 0;
struct sigaction previous_actions[std::size(cleanup_signals)];

void remove_temporary_and_resend(int signal_number)
{
    if (temporary_exists)
        unlink(temporary_path);
    temporary_exists = 0;
    // The signal goes on as it would have without the save: to the handler
    // that was there before, or to its default action.
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        if (cleanup_signals[i] == signal_number)
            sigaction(signal_number, &previous_actions[i], nullptr);
    }
    raise(signal_number);
}

// The cleanup handlers for the life of one save; signals that were ignored
// when the program started stay ignored.
class temporary_file_guard {
public:
    temporary_file_guard()
    {
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_resend;
        sigfillset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
            sigaction(cleanup_signals[i], nullptr, &previous_actions[i]);
            if (previous_actions[i].sa_handler != SIG_IGN)
                sigaction(cleanup_signals[i], &action, nullptr);
        }
    }
    ~temporary_file_guard()
    {
        remove();
        for (std::size_t i = 0; i < std::size(cleanup_signals); ++i)
            sigaction(cleanup_signals[i], &previous_actions[i], nullptr);
    }
    temporary_file_guard(const temporary_file_guard&) = delete;
    temporary_file_guard& operator=(const temporary_file_guard&) = delete;

    // Makes the temporary file beside path; its descriptor, or -1 with errno.
    int create(const std::string& path)
    {
        const std::string pattern = path + ".XXXXXX";
        if (pattern.size() >= sizeof temporary_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(temporary_path, pattern.c_str(), pattern.size() + 1);
        // No signal between the file's making and its note for the handler.
        sigset_t all, before;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before);
        const int fd = mkstemp(temporary_path);
        const int error = errno;
        temporary_exists = fd >= 0;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        errno = error;
        return fd;
    }
    const char* name() const { return temporary_path; }
    // Once renamed, the file is FILE and stays.
    void keep() { temporary_exists = 0; }
    void remove()
    {
        if (temporary_exists)
            unlink(temporary_path);
        temporary_exists = 0;
    }
};

// The flash block's bytes as the bus holds them, into bytes.
void read_block(int32_t block, std::vector<uint8_t>& bytes)
{
    const int32_t start = block * static_cast<int32_t>(block_size);
    for (std::size_t k = 0; k < block_words; ++k) {
        const uint32_t word = read_flash_word(flash_offset_at(start + static_cast<int32_t>(4 * k)));
        uint8_t* b = bytes.data() + 4 * k;
        b[0] = static_cast<uint8_t>(word);
        b[1] = static_cast<uint8_t>(word >> 8);
        b[2] = static_cast<uint8_t>(word >> 16);
        b[3] = static_cast<uint8_t>(word >> 24);
    }
}

// The rename into place lasts once the folder that holds it is on the disk.
void sync_folder_of(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    file_descriptor folder_file(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_file.fd >= 0)
        fsync(folder_file.fd);
}

}  // namespace

bool check_save_target(const char* path)
{
    struct stat status {};
    if (stat(path, &status) != 0)
        return true;
    if (!S_ISREG(status.st_mode)) {
        print_failure("ERROR: %s is not a regular file\n", path);
        report_file_problem(path, "not a regular file");
        return false;
    }
    if (is_board_file(status)) {
        print_failure("ERROR: %s is the board file itself\n", path);
        report_file_problem(path, "is the board file");
        return false;
    }
    if (const char* role = platform_file_role(status)) {
        print_failure("ERROR: %s %s\n", path, role);
        report_file_problem(path, role);
        return false;
    }
    return true;
}

int save_flash(const char* path)
{
    std::printf("Saving flash to %s\n", path);
    std::fflush(stdout);
    // As cp does: a FILE that is a symbolic link is saved into its target,
    // and the temporary file goes beside the target. A link that leads
    // nowhere is refused.
    std::string target = path;
    struct stat link_status {};
    if (lstat(path, &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
        char* resolved = realpath(path, nullptr);
        if (resolved == nullptr) {
            const char* reason = std::strerror(errno);
            print_failure("ERROR: writing %s: %s\n", path, reason);
            report_file_problem(path, reason);
            return 0;
        }
        target = resolved;
        std::free(resolved);
    }
    // mkstemp makes the file for its owner alone: an existing file keeps its
    // permission bits (a backup made private stays private), a new one gets
    // those of any new file.
    mode_t mode = 0666 & ~current_umask();
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;
    temporary_file_guard temporary;
    file_descriptor file(temporary.create(target));
    if (file.fd < 0) {
        const char* reason = std::strerror(errno);
        print_failure("ERROR: cannot create a file beside %s: %s\n", path, reason);
        report_file_problem(path, reason);
        return 0;
    }
    std::vector<uint8_t> bytes(block_words * 4);
    bool written = true;
    start_progress(std::string("Saving to ") + path, backup_file_size);
    // The window is checked before each block and after the last word: a
    // block read through a window that was lost is no backup, and the
    // temporary file goes with the guard.
    for (int32_t block = 0; block < flash_blocks && written; ++block) {
        if (!window_still_ours())
            return 0;
        show_progress(static_cast<uint64_t>(block) * block_size);
        read_block(block, bytes);
        written = write_all(file.fd, bytes.data(), bytes.size());
    }
    if (written && !window_still_ours())
        return 0;
    written = written && fchmod(file.fd, mode) == 0 && fsync(file.fd) == 0;
    const int error = errno;
    if (!file.close() && written) {
        written = false;
    } else {
        errno = error;
    }
    if (!written || rename(temporary.name(), target.c_str()) != 0) {
        const char* reason = std::strerror(errno);
        print_failure("ERROR: writing %s: %s\n", path, reason);
        report_file_problem(path, reason);
        return 0;
    }
    temporary.keep();
    sync_folder_of(target);
    finish_progress();
    std::printf("Flash saved to %s: %lld bytes\n", path, static_cast<long long>(backup_file_size));
    return 1;
}
