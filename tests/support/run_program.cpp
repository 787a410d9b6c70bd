/*
 * Starts a program in a child process with its standard input, output and error on three pipes. It
 * feeds the input and collects both outputs until they close or the time limit passes, then reaps
 * the child and records its exit status or the signal that ended it. child_environment builds the
 * child's environment from the test's own. pipe_pair marks each closed end with -1, and the poll
 * loop uses that to decide which ends are still watched. argv and envp point into strings that
 * must outlive the execve call.
 */
#include "tests/support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Owns both ends of one pipe; -1 marks an end already closed, so a second close and the destructor
// skip it.
struct pipe_pair {
    int read_end = -1;
    int write_end = -1;
    pipe_pair()
    {
        int fds[2];
        // O_CLOEXEC keeps these descriptors out of the executed program, so only the dup2 copies
        // on 0, 1 and 2 remain there; a leftover write end in the child would keep the parent's
        // reads from ever seeing end-of-file.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        read_end = fds[0];
        write_end = fds[1];
    }
    ~pipe_pair()
    {
        close_read();
        close_write();
    }
    void close_read()
    {
        if (read_end >= 0)
            close(read_end);
        read_end = -1;
    }
    void close_write()
    {
        if (write_end >= 0)
            close(write_end);
        write_end = -1;
    }
};

std::vector<std::string> child_environment(const program_run& run)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // rfind(prefix, 0) == 0 is a prefix test; HOME and XDG_STATE_HOME are dropped here because
        // they are set again below.
        if (text.rfind("MLOX640_", 0) == 0 || text.rfind("HOME=", 0) == 0 ||
            text.rfind("XDG_STATE_HOME=", 0) == 0)
            continue;
        env.push_back(text);
    }
    // For a folder of /tmp/mlox-test-abc123 this gives HOME=/tmp/mlox-test-abc123 and
    // XDG_STATE_HOME=/tmp/mlox-test-abc123/state; run.environment entries are appended after
    // these.
    env.push_back("HOME=" + run.folder);
    env.push_back("XDG_STATE_HOME=" + run.folder + "/state");
    bool sysfs_named = false;
    for (const auto& [name, value] : run.environment) {
        env.push_back(name + "=" + value);
        sysfs_named = sysfs_named || name == "MLOX640_SYSFS";
    }
    // The machine's own PCI devices stay out of a run that names none: a
    // QV4417 in the PC running the tests would otherwise be named on every
    // emulated run's standard error.
    if (!sysfs_named)
        env.push_back("MLOX640_SYSFS=" + run.folder + "/no-pci-devices");
    return env;
}

}  // namespace

program_result run_program(const program_run& run)
{
    // A program that exits before reading all its input must not end the test.
    signal(SIGPIPE, SIG_IGN);
    // If a later pipe2 throws, the pairs already made close their descriptors in their
    // destructors.
    pipe_pair in, out, err;
    std::vector<std::string> env = child_environment(run);

    std::vector<char*> argv;
    // execve takes char*, but the strings are only read; run outlives the exec.
    argv.push_back(const_cast<char*>(run.program.c_str()));
    for (const auto& argument : run.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // SIGPIPE at its default, as a user's shell starts a program: the
        // test's own ignoring must not hide what a reader that leaves does.
        signal(SIGPIPE, SIG_DFL);
        dup2(in.read_end, 0);
        dup2(out.write_end, 1);
        dup2(err.write_end, 2);
        // Status 126 means the folder could not be entered and 127 that execve failed, so both
        // reach the test as an ordinary exit status. An empty folder keeps the test's own working
        // folder.
        if (!run.folder.empty() && chdir(run.folder.c_str()) != 0)
            _exit(126);
        execve(run.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent must drop the child's ends; while it held the write ends of out and err, reads
    // would never return 0 and the loop would run to the time limit.
    in.close_read();
    out.close_write();
    err.close_write();
    // With a non-blocking write end, a write larger than the pipe's free room returns a partial
    // count or EAGAIN instead of stalling the loop while the child is itself blocked writing
    // output.
    fcntl(in.write_end, F_SETFL, O_NONBLOCK);

    program_result result;
    size_t fed = 0;
    // With no input the child sees end-of-file at once.
    if (run.input.empty())
        in.close_write();
    auto deadline = std::chrono::steady_clock::now() + run.timeout;
    char buffer[65536];
    // The loop ends once both outputs are closed; standard input may still be open then and is
    // closed below.
    while (out.read_end >= 0 || err.read_end >= 0) {
        pollfd fds[3];
        int count = 0;
        // The poll set is rebuilt on each pass, so closed ends drop out and the indices say where
        // each live end sits.
        int out_index = -1, err_index = -1, in_index = -1;
        if (out.read_end >= 0) {
            out_index = count;
            fds[count++] = {out.read_end, POLLIN, 0};
        }
        if (err.read_end >= 0) {
            err_index = count;
            fds[count++] = {err.read_end, POLLIN, 0};
        }
        if (in.write_end >= 0) {
            in_index = count;
            fds[count++] = {in.write_end, POLLOUT, 0};
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left becomes poll's timeout; once it reaches zero the child gets SIGKILL, which
        // waitpid then reports as the ending signal.
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        int ready = poll(fds, count, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Each pass reads at most one buffer per ready pipe. POLLHUP counts as ready, so a closed
        // writer yields a read of 0, which closes that end; any read error other than EINTR closes
        // it too.
        auto drain = [&](int index, pipe_pair& pipe, std::string& sink) {
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            ssize_t got = read(pipe.read_end, buffer, sizeof buffer);
            if (got > 0)
                sink.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                pipe.close_read();
        };
        drain(out_index, out, result.out);
        drain(err_index, err, result.err);
        // fed is the offset of the next unwritten byte: if a write of 1048576 bytes takes 65536,
        // fed becomes 65536 and the next write starts there. A reader that has gone gives EPIPE
        // rather than a signal, which closes standard input.
        if (in_index >= 0 && (fds[in_index].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in.write_end, run.input.data() + fed, run.input.size() - fed);
            if (put > 0)
                fed += static_cast<size_t>(put);
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || fed == run.input.size())
                in.close_write();
        }
    }
    // Needed when the loop left through the time limit with input still unsent.
    in.close_write();
    int wait_status = 0;
    // Retried on EINTR; if the child neither exited nor was signalled, status stays -1 and signal
    // stays 0.
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result.signal = WTERMSIG(wait_status);
    return result;
}
