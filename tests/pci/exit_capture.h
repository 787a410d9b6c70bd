// Runs code that may end the program in a child process, with its standard
// output going to a file, and gives back how it ended and what it printed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

struct captured_exit {
    bool exited = false;  // ended by exit, not by a signal
    int status = -1;      // exit status; returned_normally when body returned
    std::string out;
};

constexpr int returned_normally = 77;

inline captured_exit run_until_exit(const std::function<void()>& body)
{
    std::FILE* capture = std::tmpfile();
    captured_exit result;
    if (capture == nullptr)
        return result;
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        dup2(fileno(capture), STDOUT_FILENO);
        body();
        std::fflush(stdout);
        _exit(returned_normally);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    result.exited = WIFEXITED(wait_status);
    result.status = result.exited ? WEXITSTATUS(wait_status) : -1;
    std::rewind(capture);
    int c;
    while ((c = std::fgetc(capture)) != EOF)
        result.out.push_back(static_cast<char>(c));
    std::fclose(capture);
    return result;
}
