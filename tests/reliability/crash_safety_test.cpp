// What a board file holds when a writer dies mid-write, and what a second
// program does while another holds the board.
#include "tests/reliability/board_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace reliability;

extern char** environ;

namespace {

// A program started on a terminal of its own, as a user runs it: its
// output is line-buffered there, so each line shows as it is printed.
struct terminal_child {
    pid_t pid = -1;
    int terminal = -1;
    std::string seen;

    ~terminal_child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (terminal >= 0)
            ::close(terminal);
    }

    void start(const std::string& program, const std::vector<std::string>& arguments, const temp_folder& folder,
               const std::vector<std::string>& settings)
    {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("MLOX640_", 0) != 0 && text.rfind("HOME=", 0) != 0 && text.rfind("XDG_STATE_HOME=", 0) != 0)
                env.push_back(text);
        }
        env.push_back("HOME=" + folder.path());
        for (const std::string& s : settings)
            env.push_back(s);
        std::vector<char*> envp, argv;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = arguments;
        args.insert(args.begin(), program);
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chdir(folder.path().c_str()) == 0)
                ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }

    // Reads what the program prints until text shows or the time is up.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (seen.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{terminal, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(terminal, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            seen.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    // Ends the program with signal and gives back how it ended.
    int end_with(int signal)
    {
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

uint32_t word_at(const std::string& bytes, std::size_t at)
{
    uint32_t value = 0;
    for (std::size_t lane = 0; lane < 4; ++lane)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + lane])) << (8 * lane);
    return value;
}

uint32_t read_word_of_file(const std::string& path, std::size_t at)
{
    uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) {
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || std::fread(bytes, 1, 4, file) != 4)
            bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;
        std::fclose(file);
    }
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// bmor killed while it programs the data of a one-block image: the block
// holds the image's words up to some point and erased words after it (the
// word being programmed at the kill may hold part of its bits); every other
// block is as it was. twk then starts, scans, and lists the image with a
// checksum error.
TEST(CrashSafety, BmorKilledWhileWritingLeavesEveryCompletedWordAndNothingElse)
{
    temp_folder folder;
    const std::string before = start_board();
    const std::string file = copied_image_file(block_bytes - 64, 21);
    write_file(folder.file("full.bin"), file);

    // The whole write, uninterrupted, gives the words the block must hold.
    write_file(folder.file("board.flash"), before);
    const program_result whole = run_on_board(folder, "bmor", {"full.bin"}, "", "");
    ASSERT_EQ(whole.status, 0) << whole.out;
    const std::string complete = read_file(folder.file("board.flash"));

    write_file(folder.file("board.flash"), before);
    terminal_child writer;
    // Each word stays busy for 60 status reads: the write takes long enough
    // to be caught in the middle, and the poll never comes near its limit.
    writer.start(bmor_path(), {"full.bin"}, folder,
                 {"MLOX640_BOARD=" + folder.file("board.flash"), "MLOX640_FAULTS=busy=60"});
    ASSERT_TRUE(writer.wait_for("Writing image file", std::chrono::seconds(30))) << writer.seen;
    // Killed once the board file shows the data under way: its 100th word
    // programmed, tens of thousands still to come.
    const std::size_t watched = 64 + 100 * 4;
    for (int tries = 0; tries < 10000 && read_word_of_file(folder.file("board.flash"), watched) == 0xFFFFFFFF; ++tries)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const int ended = writer.end_with(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL) << "bmor finished before the kill";

    const std::string after = read_file(folder.file("board.flash"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(bytes_changed_outside(before, after, 0x1), 0u);

    // Block 0 word by word: the image's words, then at most one word with
    // part of its bits, then erased words to the block's end.
    std::size_t done = 0;
    while (done < block_bytes && word_at(after, done) == word_at(complete, done))
        done += 4;
    ASSERT_LT(done, block_bytes) << "the whole image was written before the kill";
    EXPECT_GE(done, 64u) << "the kill came before the header was complete";
    const uint32_t partial = word_at(after, done), wanted = word_at(complete, done);
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const uint32_t byte = partial >> (8 * lane) & 0xFF;
        EXPECT_TRUE(byte == 0xFF || byte == (wanted >> (8 * lane) & 0xFF)) << "word at " << done;
    }
    std::size_t stray = 0;
    for (std::size_t at = done + 4; at < block_bytes; at += 4)
        stray += word_at(after, at) != 0xFFFFFFFF ? 1 : 0;
    EXPECT_EQ(stray, 0u) << "words programmed after the first missing one";
    std::cout << "killed after " << (done - 64) / 4 << " of " << (block_bytes - 64) / 4 << " data words\n";

    const program_result next = run_on_board(folder, "twk", {}, "List\nListBlocks\n", "");
    // The checksum error List finds is the session's failure.
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(next.err, "");
    const std::string listed =
        "TWK> Listing images in Flash\n"
        "Image 0 \"full            \" Length 262144 bytes, Map 0x00000001\n"
        "Checksum error; image checksum is 0x";
    EXPECT_NE(next.out.find(listed), std::string::npos) << next.out;
    EXPECT_NE(next.out.find(" 0: (Image  0) "), std::string::npos) << next.out;
    EXPECT_EQ(read_file(folder.file("board.flash")), after) << "listing changed the board";
}

// While one program holds the board, a second one is refused with the
// board's message, finds no bridge, and changes nothing; the first goes on
// and ends normally.
TEST(CrashSafety, SecondProgramOnABoardInUseIsRefusedAndChangesNothing)
{
    temp_folder folder;
    const std::string before = start_board();
    write_file(folder.file("board.flash"), before);
    write_file(folder.file("new"), copied_image_file(5000, 9));

    terminal_child holder;
    holder.start(twk_path(), {}, folder, {"MLOX640_BOARD=" + folder.file("board.flash")});
    ASSERT_TRUE(holder.wait_for("TWK> ", std::chrono::seconds(30))) << holder.seen;

    const std::string board = folder.file("board.flash");
    struct {
        std::string program;
        std::vector<std::string> arguments;
        std::string input;
    } const second[] = {
        {"bmor", {"new"}, ""},
        {"twk", {}, "DeleteAll\ny\nProgram 9 nine new\n"},
    };
    for (const auto& s : second) {
        SCOPED_TRACE(s.program);
        const program_result result = run_on_board(folder, s.program, s.arguments, s.input, "");
        EXPECT_EQ(result.status, 1);
        const std::string prefix = s.program + ": board file " + board + ": ";
        EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
        const std::string refusal = "Searching for Quorvex QV4417 device\runable to locate any Quorvex QV4417 devices\n";
        EXPECT_EQ(result.out.substr(result.out.size() - std::min(result.out.size(), refusal.size())), refusal);
        EXPECT_EQ(read_file(board), before);
    }

    // The holder still works its board and ends with status 0.
    const std::string quit = "List\nQuit\n";
    ASSERT_EQ(::write(holder.terminal, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
    ASSERT_TRUE(holder.wait_for("Image 5 ", std::chrono::seconds(30))) << holder.seen;
    int status = 0;
    ::waitpid(holder.pid, &status, 0);
    holder.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(board), before);
}

}  // namespace
