#include "platform/linux/claim_undo.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct undo_step {
    int fd = -1;
    off_t offset = 0;
    unsigned char bytes[64] = {};
    size_t length = 0;
    bool whole = false;  // a test tree's regular file written whole: cut to the bytes
};

// Enough for every step of a claim; filled in order, run backwards.
std::array<undo_step, 8> steps;
volatile std::sig_atomic_t step_count = 0;

}  // namespace

bool register_undo(const std::string& path, off_t offset, const void* bytes, size_t length,
                   std::string& why)
{
    const std::sig_atomic_t count = step_count;
    if (static_cast<size_t>(count) == steps.size() || length > sizeof steps[0].bytes) {
        why = "cannot keep what to put back into " + path;
        return false;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path + " for writing: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    undo_step& step = steps[static_cast<size_t>(count)];
    step.fd = fd;
    step.offset = offset;
    std::memcpy(step.bytes, bytes, length);
    step.length = length;
    step.whole = offset == 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // The step is whole before a signal handler can see it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    step_count = count + 1;
    return true;
}

void run_undos()
{
    // The signals whose handler runs the undos wait until these are done:
    // a step is taken off the list before it is written, so a handler
    // that ran in between, and then ended the program, would lose it.
    // Run from that handler, they are held already.
    sigset_t held, before;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
    for (;;) {
        const std::sig_atomic_t count = step_count;
        if (count == 0)
            break;
        step_count = count - 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const undo_step& step = steps[static_cast<size_t>(count - 1)];
        if (step.fd < 0)
            continue;
        ssize_t written = pwrite(step.fd, step.bytes, step.length, step.offset);
        if (written == static_cast<ssize_t>(step.length) && step.whole)
            (void)ftruncate(step.fd, step.offset + static_cast<off_t>(step.length));
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void forget_undos()
{
    step_count = 0;
    for (undo_step& step : steps) {
        if (step.fd >= 0)
            close(step.fd);
        step = undo_step{};
    }
}
