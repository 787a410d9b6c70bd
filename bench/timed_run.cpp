// Runs one program and prints its wall time and peak memory, for bench/run.
//
//   timed_run INPUT OUTPUT PROGRAM [ARGUMENT ...]
//
// Standard input comes from the file INPUT and standard output goes to the
// file OUTPUT (created or cut); standard error is passed through. Prints one
// line: wall seconds from just before the start to the end of the child,
// the child's maximum resident set size in kilobytes, its exit status
// (128 + the signal when it was killed), and its processor seconds, user
// and system together. Exits 0 when the child could be run and 1 otherwise.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double now_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// In the child: standard input and output from and to the named files.
bool redirect(const char* input, const char* output)
{
    const int in = open(input, O_RDONLY);
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
        return false;
    close(in);
    close(out);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: timed_run INPUT OUTPUT PROGRAM [ARGUMENT ...]\n");
        return 1;
    }
    const double start = now_seconds();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "timed_run: fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        if (!redirect(argv[1], argv[2])) {
            std::fprintf(stderr, "timed_run: %s or %s: %s\n", argv[1], argv[2], std::strerror(errno));
            _exit(127);
        }
        execv(argv[3], argv + 3);
        std::fprintf(stderr, "timed_run: %s: %s\n", argv[3], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "timed_run: wait: %s\n", std::strerror(errno));
            return 1;
        }
    }
    const double seconds = now_seconds() - start;
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.6f %ld %d %.6f\n", seconds, usage.ru_maxrss, exit_status, processor);
    return 0;
}
