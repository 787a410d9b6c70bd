// Signals to twk whose commands come from a pipe: SIGINT, SIGTERM and
// SIGHUP during Program end twk once the word under way is done, with the
// ERROR line that names the image and its blocks and status 128 + the
// signal, whenever they come: during a word program or between two.
#include "tests/reliability/board_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace reliability;

namespace {

// twk with its input from a pipe that the test holds open, its output into
// another, and the three signals at their defaults.
struct piped_twk {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string seen;

    piped_twk(const temp_folder& folder, const std::string& faults)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("MLOX640_", 0) != 0 && text.rfind("HOME=", 0) != 0 && text.rfind("XDG_STATE_HOME=", 0) != 0)
                env.push_back(text);
        }
        env.push_back("HOME=" + folder.path());
        env.push_back("MLOX640_BOARD=" + folder.file("board.flash"));
        env.push_back("MLOX640_FAULTS=" + faults);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = twk_path();
        char* argv[] = {program.data(), nullptr};
        pid = ::fork();
        if (pid == 0) {
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                std::signal(signal, SIG_DFL);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(in[1]);
            ::close(out[0]);
            if (::chdir(folder.path().c_str()) == 0)
                ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~piped_twk()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (input >= 0)
            ::close(input);
        if (output >= 0)
            ::close(output);
    }

    bool type(const std::string& text) const
    {
        return ::write(input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Reads until text shows, the output ends or 30 seconds pass.
    bool wait_for(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{output, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(output, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            seen.append(chunk, static_cast<std::size_t>(got));
        }
        return seen.find(text) != std::string::npos;
    }

    // Closes the input (a twk that went on would end there), reads to the
    // end of the output and gives back how twk ended.
    int wait_for_end()
    {
        ::close(input);
        input = -1;
        char chunk[4096];
        for (ssize_t got; (got = ::read(output, chunk, sizeof chunk)) > 0;)
            seen.append(chunk, static_cast<std::size_t>(got));
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

// Program 9 into blocks 7 to 14 on fast chips: the time between two words (the
// file read, the progress marks) is a good share of the whole, so a signal
// sent at a random moment often falls there. Each run has to end with the
// ERROR line and 128 + the signal, never by the signal itself.
TEST(SignalsFromAPipe, EndTwkAfterTheWordUnderWayWheneverTheyCome)
{
    const std::string file = copied_image_file(7 * block_bytes, 21);
    std::mt19937 random(23);
    int stopped = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        for (int run = 0; run < 8; ++run) {
            SCOPED_TRACE(name + " run " + std::to_string(run));
            temp_folder folder;
            const std::string before = start_board();
            write_file(folder.file("board.flash"), before);
            write_file(folder.file("big"), file);
            piped_twk twk(folder, "busy=0");
            ASSERT_GT(twk.pid, 0);
            ASSERT_TRUE(twk.type("Program 9 nine big 7\nList\n"));
            ASSERT_TRUE(twk.wait_for("Writing image file\n#")) << twk.seen;
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
            ::kill(twk.pid, signal);
            const int ended = twk.wait_for_end();
            if (twk.seen.find("Scanning Flash blocks for usage\nTWK> ", twk.seen.find("Writing image file")) !=
                std::string::npos)
                continue;  // the write was done before the signal came
            if (!WIFEXITED(ended)) {
                ADD_FAILURE() << "ended by signal " << (WIFSIGNALED(ended) ? WTERMSIG(ended) : 0) << "\n"
                              << twk.seen.substr(twk.seen.size() > 300 ? twk.seen.size() - 300 : 0);
                continue;
            }
            EXPECT_EQ(WEXITSTATUS(ended), 128 + signal);
            const std::string told = "ERROR: interrupted by " + name + " while writing image 9 into blocks 7 8 9 10 11 12 13 14\n";
            ASSERT_GE(twk.seen.size(), told.size());
            EXPECT_EQ(twk.seen.substr(twk.seen.size() - told.size()), told);
            const std::string after = read_file(folder.file("board.flash"));
            EXPECT_EQ(bytes_changed_outside(before, after, 0x7F80), 0u);
            ++stopped;
        }
    }
    // Most signals come while the image is written.
    EXPECT_GE(stopped, 18);
}

}  // namespace
