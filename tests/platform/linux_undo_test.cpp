// The give-back's list of undos against a signal that lands while it runs:
// the handler runs the undos too and then ends the program, so a step the
// interrupted run had begun must not be lost, nor any step written twice.
#include "platform/linux/claim_undo.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Which of the undos' writes (from 1) gets a SIGTERM just before it, as a
// signal landing between a step's removal from the list and its write.
volatile std::sig_atomic_t signal_before_write = 0;
volatile std::sig_atomic_t writes_seen = 0;
int count_fd = -1;

}  // namespace

// The undos' writes pass through here in this test program alone.
extern "C" ssize_t pwrite(int fd, const void* bytes, size_t length, off_t offset)
{
    writes_seen = writes_seen + 1;
    if (writes_seen == signal_before_write)
        raise(SIGTERM);
    return syscall(SYS_pwrite64, fd, bytes, length, offset);
}

namespace {

// The program's own handler in small: the undos, then the end. The number
// of undo writes goes to byte 0 of the count file.
void give_back_and_end(int)
{
    const char count = static_cast<char>('0' + writes_seen);
    syscall(SYS_pwrite64, count_fd, &count, 1, 0);
    _exit(0);
}

void run_in_child_with_signal_before(int write, const std::string& file,
                                     const std::string& count_file)
{
    pid_t pid = fork();
    if (pid == 0) {
        count_fd = open(count_file.c_str(), O_WRONLY);
        struct sigaction handler {};
        handler.sa_handler = [](int signal) {
            run_undos();
            give_back_and_end(signal);
        };
        sigemptyset(&handler.sa_mask);
        sigaction(SIGTERM, &handler, nullptr);
        std::string why;
        for (int step = 0; step < 4; ++step) {
            const char byte = static_cast<char>('a' + step);
            if (!register_undo(file, 1 + step, &byte, 1, why))
                _exit(2);
        }
        signal_before_write = write;
        run_undos();
        _exit(1);  // the handler ends the program
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "before write " << write;
}

TEST(claim_undo, a_signal_during_the_give_back_loses_no_step_and_runs_none_twice)
{
    for (int write = 1; write <= 4; ++write) {
        temp_folder folder;
        const std::string file = folder.file("config");
        const std::string count_file = folder.file("count");
        write_file(file, "......");
        write_file(count_file, "-");
        run_in_child_with_signal_before(write, file, count_file);
        EXPECT_EQ(read_file(file), ".abcd.") << "signal before write " << write;
        EXPECT_EQ(read_file(count_file), "4") << "signal before write " << write;
    }
}

}  // namespace
