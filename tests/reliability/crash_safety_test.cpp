// What a board file holds when a writer dies mid-write, and what a second
// program does while another holds the board.
#include "tests/reliability/board_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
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
            // The signals the tests send act as they do for a user's
            // program, whatever this test runner was started with.
            for (const int signal : {SIGINT, SIGTERM, SIGHUP})
                std::signal(signal, SIG_DFL);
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

    // Types text at the program's terminal.
    bool type(const std::string& text) const
    {
        return ::write(terminal, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Reads what the program prints until it ends, and gives back how it
    // ended; -1 when it is still running after limit.
    int wait_for_end(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                char chunk[4096];
                ssize_t got = 0;
                pollfd p{terminal, POLLIN, 0};
                while (::poll(&p, 1, 0) > 0 && (got = ::read(terminal, chunk, sizeof chunk)) > 0)
                    seen.append(chunk, static_cast<std::size_t>(got));
                return status;
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            pollfd p{terminal, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char chunk[4096];
                const ssize_t got = ::read(terminal, chunk, sizeof chunk);
                if (got > 0)
                    seen.append(chunk, static_cast<std::size_t>(got));
            }
        }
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
        // Then bring-up's reason, naming the program that holds the board.
        const std::string reason = s.program + ": no QV4417 bridge found; the board file " + board +
                                   " could not be used; it is held by PID " + std::to_string(holder.pid) +
                                   " (twk)\n";
        const std::size_t first_end = result.err.find('\n') + 1;
        EXPECT_EQ(result.err.substr(first_end), reason);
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

// What List shows of the images of start_board() that the write leaves:
// all but the one in the block written.
std::string listed_start_images(uint32_t written)
{
    std::string lines;
    if ((written & 0x1) == 0)
        lines += "Image 1 \"one             \" Length 1064 bytes, Map 0x00000001\n";
    lines += "Image 2 \"two             \" Length 300064 bytes, Map 0x0000000c\n";
    lines += "Image 5 \"five            \" Length 2064 bytes, Map 0x00000040\n";
    return lines;
}

// The text between the first "Listing images in Flash" line and the next prompt.
std::string first_listing(const std::string& out)
{
    const std::string title = "Listing images in Flash\n";
    const std::size_t start = out.find(title);
    if (start == std::string::npos)
        return "(no listing)";
    const std::size_t end = out.find("TWK> ", start);
    return out.substr(start + title.size(), end - start - title.size());
}

// A write cut by the machine after each of the header's 16 word programs,
// as a kill or a power cut would cut it. Until its last word the header has
// no signature and claims nothing; after it, the image has a checksum error
// and Delete erases its first block only. Nothing outside the block being
// written changes, neither by the cut nor by the List and Delete after it.
TEST(CrashSafety, AHeaderCutAfterAnyOfItsWordsClaimsNothing)
{
    struct writer {
        std::string program;
        std::vector<std::string> arguments;
        std::string input;
        int32_t block;
        int number;
    };
    const writer writers[] = {
        {"twk", {}, "Program 9 nine new\n", 1, 9},
        {"bmor", {"n2"}, "", 0, 0},
    };
    std::size_t cases = 0, outside = 0;
    for (const writer& w : writers) {
        for (int words = 1; words <= 16; ++words) {
            SCOPED_TRACE(w.program + " cut after " + std::to_string(words) + " words");
            temp_folder folder;
            const std::string before = start_board();
            write_file(folder.file("board.flash"), before);
            write_file(folder.file("new"), copied_image_file(5000, 9));
            write_file(folder.file("n2"), copied_image_file(3000, 11));
            const uint32_t chosen = 1u << w.block;

            const program_result cut =
                run_on_board(folder, w.program, w.arguments, w.input, "kill-after-programs=" + std::to_string(words));
            EXPECT_EQ(cut.signal, SIGKILL);
            const std::string after_cut = read_file(folder.file("board.flash"));
            EXPECT_EQ(bytes_changed_outside(before, after_cut, chosen), 0u);
            const uint32_t signature_word = word_at(after_cut, physical_offset(w.block * static_cast<int32_t>(block_bytes) + 4));
            EXPECT_EQ(signature_word == 0xFFFFFFFF, words < 16) << std::hex << signature_word;

            const std::string number = std::to_string(w.number);
            const program_result next =
                run_on_board(folder, "twk", {}, "List\nDelete " + number + "\ny\nList\n", "");
            const std::string after = read_file(folder.file("board.flash"));
            ++cases;
            outside += bytes_changed_outside(before, after, chosen);
            EXPECT_EQ(bytes_changed_outside(before, after, chosen), 0u);
            EXPECT_FALSE(next.timed_out);
            if (words < 16) {
                EXPECT_EQ(first_listing(next.out), listed_start_images(chosen));
                EXPECT_NE(next.out.find("TWK> ERROR: no such image\n"), std::string::npos) << next.out;
            } else {
                const std::string listing = first_listing(next.out);
                EXPECT_NE(listing.find("Image " + number + " \""), std::string::npos) << listing;
                EXPECT_NE(listing.find("Checksum error"), std::string::npos) << listing;
                EXPECT_NE(next.out.find("WARNING: Bad checksum; only deleting first block (block no " +
                                        std::to_string(w.block) + ")\n\n"),
                          std::string::npos)
                    << next.out;
                EXPECT_TRUE(block_is_erased(after, w.block));
            }
            // The images the write did not touch are intact after it all.
            const std::size_t last = next.out.rfind("Listing images in Flash\n");
            ASSERT_NE(last, std::string::npos);
            EXPECT_EQ(first_listing(next.out.substr(last)), listed_start_images(chosen));
        }
    }
    std::cout << "header cuts: " << cases << " cases, " << outside << " bytes changed outside the block written\n";
}

// A write on chips that stay busy a long time, with the program stopped in
// the middle (as a loaded PC or a Ctrl-Z does) for longer than any poll
// waits: it goes on when continued and writes the image whole.
TEST(CrashSafety, AWriteStoppedAndContinuedOnSlowChipsSucceeds)
{
    temp_folder folder;
    const std::string before = start_board();
    write_file(folder.file("n2"), copied_image_file(3000, 11));
    write_file(folder.file("board.flash"), before);
    const program_result whole = run_on_board(folder, "bmor", {"n2"}, "", "");
    ASSERT_EQ(whole.status, 0) << whole.out;
    const std::string complete = read_file(folder.file("board.flash"));

    write_file(folder.file("board.flash"), before);
    terminal_child writer;
    writer.start(bmor_path(), {"n2"}, folder,
                 {"MLOX640_BOARD=" + folder.file("board.flash"), "MLOX640_FAULTS=busy=1000000"});
    ASSERT_TRUE(writer.wait_for("Writing image file", std::chrono::seconds(30))) << writer.seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(writer.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(writer.pid, SIGCONT);
    const int ended = writer.wait_for_end(std::chrono::seconds(60));
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended << "\n" << writer.seen;
    EXPECT_EQ(writer.seen.find("ERROR"), std::string::npos) << writer.seen;
    EXPECT_TRUE(read_file(folder.file("board.flash")) == complete);
}

// SIGINT, SIGTERM or SIGHUP while Program writes on slowed chips: the word in
// progress is finished and the chips get the read-array command before
// twk says why it stops, naming the image and its blocks. SIGTERM and
// SIGHUP end twk with 128 + the signal; SIGINT at the terminal stops only
// the command, and the session goes on to end with status 1. The words
// written so far stay, nothing else changes, and the flash reads as data.
TEST(CrashSafety, ASignalDuringAWriteEndsItWithTheChipsInReadArrayMode)
{
    const std::string file = copied_image_file(100000, 13);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        SCOPED_TRACE(name);
        temp_folder folder;
        const std::string before = start_board();
        write_file(folder.file("board.flash"), before);
        write_file(folder.file("big"), file);
        const std::string trace = folder.file("trace");

        terminal_child twk;
        twk.start(twk_path(), {}, folder,
                  {"MLOX640_BOARD=" + folder.file("board.flash"), "MLOX640_FAULTS=busy=1000000",
                   "MLOX640_TRACE=" + trace});
        ASSERT_TRUE(twk.wait_for("TWK> ", std::chrono::seconds(30))) << twk.seen;
        ASSERT_TRUE(twk.type("Program 9 nine big\n"));
        ASSERT_TRUE(twk.wait_for("Writing image file", std::chrono::seconds(30))) << twk.seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(twk.pid, signal);
        const std::string told = "ERROR: interrupted by " + name + " while writing image 9 into block 1\r\n";
        if (signal == SIGINT) {
            // The rescan, the prompt, and the session goes on to its end.
            const std::string back = told + "Scanning Flash blocks for usage\r\nTWK> ";
            ASSERT_TRUE(twk.wait_for(back, std::chrono::seconds(60))) << twk.seen;
            EXPECT_EQ(twk.seen.substr(twk.seen.size() - back.size()), back);
        }
        // Ctrl-D on an empty line ends the session. Typed before the line
        // editor has the terminal, it stays in the line as a character:
        // Ctrl-U clears the line first, and both go again until twk ends.
        int ended = -1;
        for (int tries = 0; tries < 120 && ended == -1; ++tries) {
            if (signal == SIGINT)
                twk.type("\x15\x04");
            ended = twk.wait_for_end(std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(WIFEXITED(ended)) << "ended by signal " << (WIFSIGNALED(ended) ? WTERMSIG(ended) : 0);
        EXPECT_EQ(WEXITSTATUS(ended), signal == SIGINT ? 1 : 128 + signal);
        if (signal != SIGINT) {
            ASSERT_GE(twk.seen.size(), told.size());
            EXPECT_EQ(twk.seen.substr(twk.seen.size() - told.size()), told) << twk.seen.substr(twk.seen.size() - 200);
        }

        // The trace of the write ends with the ready status of the word in
        // progress, then the dummy read and the read-array command at the
        // window's start; after SIGINT the rescan's reads follow.
        std::string accesses = read_file(trace);
        const std::size_t line = 20;
        if (signal == SIGINT) {
            const std::size_t read_array = accesses.rfind("W 00000000 ffffffff\n");
            ASSERT_NE(read_array, std::string::npos);
            EXPECT_EQ(accesses.find("W ", read_array + line), std::string::npos) << "a write after the stop";
            accesses.resize(read_array + line);
        }
        ASSERT_GE(accesses.size(), 3 * line);
        const std::string tail = accesses.substr(accesses.size() - 3 * line);
        EXPECT_EQ(tail.substr(line), "R 00000000 80808080\nW 00000000 ffffffff\n") << tail;
        EXPECT_EQ(tail.substr(0, 2), "R ");
        EXPECT_EQ(tail.substr(10, 10), " 80808080\n") << tail;
        const uint32_t last_word = static_cast<uint32_t>(std::stoul(tail.substr(2, 8), nullptr, 16));

        // Block 1 holds the header, the data words up to the last one, that
        // one whole, and nothing after it.
        const std::string after = read_file(folder.file("board.flash"));
        EXPECT_EQ(bytes_changed_outside(before, after, 1u << 1), 0u);
        ASSERT_GE(last_word, 0x40040u);
        ASSERT_LT(last_word, 0x80000u);
        const std::size_t data_at = last_word - 0x40040;
        EXPECT_EQ(word_at(after, last_word), word_at(file, data_at)) << std::hex << last_word;
        EXPECT_TRUE(after.compare(0x40040, data_at + 4, file, 0, data_at + 4) == 0);
        EXPECT_EQ(after.find_first_not_of('\xff', last_word + 4), 0x80000u);

        // The next start scans data, not status: the images as they were,
        // and the cut one with its checksum error.
        const program_result next = run_on_board(folder, "twk", {}, "List\n", "");
        EXPECT_EQ(next.err, "");
        const std::string listing = first_listing(next.out);
        const std::string expected = listed_start_images(0x2) +
                                     "Image 9 \"nine            \" Length 100064 bytes, Map 0x00000002\n"
                                     "Checksum error; image checksum is 0x";
        EXPECT_EQ(listing.rfind(expected, 0), 0u) << listing;
        EXPECT_EQ(read_file(folder.file("board.flash")), after);
    }
}

}  // namespace
