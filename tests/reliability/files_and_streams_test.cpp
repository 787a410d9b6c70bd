// The files and streams around twk and bmor, end to end through the built
// programs: the board file under any name as a target or an image, closed
// standard descriptors, inputs that are no regular files, Read's question,
// outputs that cannot be written, numbers without digits, and the exit
// status that tells a script each failure from success. Every case checks
// the board file byte for byte, and every other file in the folder, and
// that no file appeared.
#include "tests/reliability/board_files.h"
#include "tests/support/reason_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace reliability;

namespace {

const std::string twk_start = twk_banner + bring_up_lines + first_scan + "TWK> ";
const std::string bmor_start = bmor_banner + bring_up_lines;
const std::string ask = "Do you really want to do this (y/N)? ";
const std::string unknown = "TWK: unknown command, try typing Help\n";
const std::string copy_lines =
    "Image is non-executable AIF file\n"
    "The bootloader will copy this image to 8000 before executing it\n"
    "       Eprom is from 0x41000000 to 0x413fffff\n";
const std::string a_bin_into_block_0 =
    "Writing a.bin into flash block 0\nDeleting blocks ready to program:\nCalculating checksum\n"
    "Writing flash image header\n" +
    copy_lines + "padding is 0 bytes\nWriting image file\n";

// The starting board, and in its free block 5 the lines "DeleteAll" and
// "y", which a twk that took the board file for its input would run.
std::string standard_board()
{
    std::string board = start_board();
    const std::string lines = "\nDeleteAll\ny\n";
    board.replace(5 * block_bytes + 300, lines.size(), lines);
    return board;
}

// For the numbers: image 0 in block 4, and block 0 free but not erased (the
// header of image 1 wiped), so that a word read as 0 would reach both.
std::string numbers_board()
{
    const std::string start = standard_board();
    std::vector<uint8_t> flash(start.begin(), start.end());
    const std::string file = copied_image_file(700, 8);
    put_image(flash, {0, "zero", 1u << 4, std::vector<uint8_t>(file.begin(), file.end())});
    std::fill(flash.begin(), flash.begin() + 64, 0xFF);
    return std::string(flash.begin(), flash.end());
}

// The whole of a file in one read (the board's 4 MB byte by byte is slow
// under the sanitizers).
std::string whole_file(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[1 << 16];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// The blocks outside mask whose bytes differ between two boards.
std::vector<int> blocks_changed_outside(const std::string& before, const std::string& after, uint32_t mask)
{
    std::vector<int> changed;
    for (int block = 0; block < 16; ++block) {
        const std::size_t at = static_cast<std::size_t>(block) * block_bytes;
        if ((mask >> block & 1) == 0 && before.compare(at, block_bytes, after, at, block_bytes) != 0)
            changed.push_back(block);
    }
    return changed;
}

struct stream_case {
    std::string title;
    std::string program;  // "twk" or "bmor"
    std::vector<std::string> arguments = {};
    std::string input = "";
    // Standard output after the start text (twk: after its first prompt;
    // bmor: after the bring-up lines), or all of it when started is false.
    std::string output = "";
    int status = 0;
    // The path that the one line on standard error names, with our own
    // reason or (empty) the system's; standard error is empty without it.
    std::string failed = "";
    std::string reason = "";
    bool started = true;
    uint32_t changed_blocks = 0;  // the blocks the case asks to change
    std::vector<std::pair<std::string, std::string>> settings = {};
    std::string redirect = "";  // of the program's own descriptors, in sh
    bool numbers = false;        // on numbers_board()
    bool unprivileged = false;   // without root's power to read any file
    bool fifo_reader = false;    // a reader holds the FIFO open during the run
    bool as_plain_run = false;   // the board ends as after the same run without redirect
    std::string err = "";        // standard error when no file failed
};

std::vector<stream_case> stream_cases()
{
    const std::string open_failed = "ERROR: failed to open file\n";
    const std::string not_regular = "not a regular file";
    return {
        // The board file is never a target nor an image, under any name.
        {.title = "Read into the board file", .program = "twk", .input = "Read 1 board.flash\ny\n",
         .output = open_failed + "TWK> " + unknown + "TWK> ", .status = 1, .failed = "board.flash",
         .reason = "is the board file"},
        {.title = "Read into a hard link to the board file", .program = "twk", .input = "Read 1 hard\ny\n",
         .output = open_failed + "TWK> " + unknown + "TWK> ", .status = 1, .failed = "hard",
         .reason = "is the board file"},
        {.title = "Read into a symbolic link to the board file", .program = "twk", .input = "Read 1 soft\ny\n",
         .output = open_failed + "TWK> " + unknown + "TWK> ", .status = 1, .failed = "soft",
         .reason = "is the board file"},
        {.title = "Program from the board file", .program = "twk", .input = "Program 9 nine hard\n",
         .output = open_failed + "TWK> ", .status = 1, .failed = "hard", .reason = "is the board file"},
        {.title = "bmor of the board file", .program = "bmor", .arguments = {"soft"}, .output = open_failed,
         .status = 1, .failed = "soft", .reason = "is the board file"},
        {.title = "twk with the trace set to the board file", .program = "twk", .input = "DeleteAll\ny\n",
         .status = 1, .failed = "MLOX640_TRACE: soft", .reason = "is the board file", .started = false,
         .settings = {{"MLOX640_TRACE", "soft"}}},
        {.title = "bmor with the trace set to the board file", .program = "bmor", .arguments = {"a.bin"},
         .status = 1, .failed = "MLOX640_TRACE: hard", .reason = "is the board file", .started = false,
         .settings = {{"MLOX640_TRACE", "hard"}}},

        // Closed standard descriptors: the board file must not take their place.
        {.title = "twk with standard output closed", .program = "twk", .input = "Help\n", .started = false,
         .redirect = ">&-"},
        {.title = "twk with standard input closed", .program = "twk", .redirect = "<&-"},
        // A read error on standard input is no end of input.
        {.title = "twk reading a folder", .program = "twk", .status = 1, .failed = "standard input",
         .reason = std::strerror(EISDIR), .redirect = "<d"},
        {.title = "twk with standard error closed", .program = "twk", .input = "Program 9 nine missing.bin\n",
         .output = open_failed + "TWK> ", .status = 1, .redirect = "2>&-"},
        {.title = "bmor with standard output closed", .program = "bmor", .arguments = {"a.bin"}, .started = false,
         .changed_blocks = 0x1, .redirect = ">&-", .as_plain_run = true},

        // Inputs that are no regular files, or whose bytes belie their length.
        {.title = "Program from /proc/cpuinfo", .program = "twk", .input = "Program 9 nine /proc/cpuinfo\n",
         .output = open_failed + "TWK> ", .status = 1, .failed = "/proc/cpuinfo",
         .reason = "does not hold as many bytes as its length says"},
        {.title = "Program from /dev/zero", .program = "twk", .input = "Program 9 nine /dev/zero\n",
         .output = open_failed + "TWK> ", .status = 1, .failed = "/dev/zero", .reason = not_regular},
        {.title = "Program from a FIFO", .program = "twk", .input = "Program 9 nine fifo\n",
         .output = open_failed + "TWK> ", .status = 1, .failed = "fifo", .reason = not_regular},
        {.title = "Program from a folder", .program = "twk", .input = "Program 9 nine d\n",
         .output = open_failed + "TWK> ", .status = 1, .failed = "d"},
        {.title = "bmor of /proc/cpuinfo", .program = "bmor", .arguments = {"/proc/cpuinfo"}, .output = open_failed,
         .status = 1, .failed = "/proc/cpuinfo", .reason = "does not hold as many bytes as its length says"},
        {.title = "bmor of /dev/zero", .program = "bmor", .arguments = {"/dev/zero"}, .output = open_failed,
         .status = 1, .failed = "/dev/zero", .reason = not_regular},
        {.title = "bmor of a FIFO", .program = "bmor", .arguments = {"fifo"}, .output = open_failed, .status = 1,
         .failed = "fifo", .reason = not_regular},
        {.title = "bmor of a folder", .program = "bmor", .arguments = {"d"}, .output = open_failed, .status = 1,
         .failed = "d"},
        // The reason names the guilty file, not the one written before it.
        {.title = "bmor of a good file and a short one", .program = "bmor", .arguments = {"a.bin", "short.bin"},
         .output = a_bin_into_block_0 + "ERROR: reading file\n", .status = 1, .failed = "short.bin",
         .reason = "shorter than 44 bytes", .changed_blocks = 0x1},

        // Read's question: asked for an existing regular file only, and
        // without opening it.
        {.title = "Read onto a FIFO with a reader", .program = "twk", .input = "Read 1 fifo\n", .output = "TWK> ",
         .fifo_reader = true},
        {.title = "Read onto an unreadable existing file, answered no", .program = "twk",
         .input = "Read 1 locked.bin\nn\n",
         .output = "WARNING: this will overwrite the file locked.bin\n" + ask + "TWK> ", .unprivileged = true},
        {.title = "Read onto /dev/null", .program = "twk", .input = "Read 1 /dev/null\nQuit\n", .output = "TWK> "},

        // Exit status.
        {.title = "a clean session", .program = "twk", .input = "\nDelete 5\ny\n",
         .output = "TWK> " + ask + "Deleting flash blocks: 6 \nScanning Flash blocks for usage\nTWK> ",
         .changed_blocks = 1u << 6},
        {.title = "a clean session ended by Quit", .program = "twk", .input = "Quit\nBogus\n"},
        {.title = "a no to the question", .program = "twk", .input = "DeleteBlock 1\nn\n", .output = ask + "TWK> "},
        {.title = "an unknown command, then Quit", .program = "twk", .input = "Bogus\nQuit\n",
         .output = unknown + "TWK> ", .status = 1},
        {.title = "Program of a missing file", .program = "twk", .input = "Program 9 nine missing.bin\n",
         .output = open_failed + "TWK> ", .status = 1, .failed = "missing.bin"},
        {.title = "a bring-up failure keeps its status", .program = "twk", .input = "DeleteAll\ny\n",
         .output = twk_banner + "PCI Config Mechanism: #1, BIOS version: 2.16\n"
                                "Searching for Quorvex QV4417 device\r"
                                "unable to locate any Quorvex QV4417 devices\n",
         .status = 1, .started = false, .settings = {{"MLOX640_FAULTS", "no-bridge"}},
         .err = "twk: no QV4417 bridge found; the emulated machine has MLOX640_FAULTS=no-bridge\n"},
        {.title = "twk writing to a full device", .program = "twk", .input = "Help\n", .status = 1,
         .failed = "standard output", .started = false, .redirect = ">/dev/full"},
        {.title = "bmor writing to a full device", .program = "bmor", .arguments = {"a.bin"}, .status = 1,
         .failed = "standard output", .started = false, .changed_blocks = 0x1, .redirect = ">/dev/full"},
        // The trace and the board time file are regular files or missing:
        // a device or a FIFO is refused before anything is touched.
        {.title = "twk tracing into a device", .program = "twk", .input = "\n", .status = 1,
         .failed = "MLOX640_TRACE: /dev/full", .reason = not_regular, .started = false,
         .settings = {{"MLOX640_TRACE", "/dev/full"}}},
        {.title = "bmor tracing into a device", .program = "bmor", .arguments = {"a.bin"}, .status = 1,
         .failed = "MLOX640_TRACE: /dev/full", .reason = not_regular, .started = false,
         .settings = {{"MLOX640_TRACE", "/dev/full"}}},
        {.title = "twk tracing into a FIFO", .program = "twk", .input = "\n", .status = 1,
         .failed = "MLOX640_TRACE: fifo", .reason = not_regular, .started = false,
         .settings = {{"MLOX640_TRACE", "fifo"}}},
        {.title = "bmor timing into a FIFO", .program = "bmor", .arguments = {"a.bin"}, .status = 1,
         .failed = "MLOX640_BOARD_TIME: fifo", .reason = not_regular, .started = false,
         .settings = {{"MLOX640_BOARD_TIME", "fifo"}}},
        // Outputs are never inputs: a file that bmor writes or the other
        // output is refused as the trace or the board time file.
        {.title = "bmor timing into the file it writes", .program = "bmor", .arguments = {"a.bin"}, .status = 1,
         .failed = "MLOX640_BOARD_TIME: a.bin", .reason = "is a file on the command line", .started = false,
         .settings = {{"MLOX640_BOARD_TIME", "a.bin"}}},
        {.title = "bmor tracing into a link to the file it writes", .program = "bmor", .arguments = {"a.bin"},
         .status = 1, .failed = "MLOX640_TRACE: a-link", .reason = "is a file on the command line", .started = false,
         .settings = {{"MLOX640_TRACE", "a-link"}}},
        {.title = "twk timing into its trace", .program = "twk", .input = "\n", .status = 1,
         .failed = "MLOX640_BOARD_TIME: ./new.txt", .reason = "is the trace file (MLOX640_TRACE)", .started = false,
         .settings = {{"MLOX640_TRACE", "new.txt"}, {"MLOX640_BOARD_TIME", "./new.txt"}}},

        // Numbers are words of digits, with an optional "+": a word that
        // only begins with digits is refused before any question, so that
        // "0x9" cannot stand for image 0 nor "0x0" for block 0.
        {.title = "Delete five", .program = "twk", .input = "Delete five\ny\n",
         .output = "ERROR: invalid image number\nTWK> " + unknown + "TWK> ", .status = 1, .numbers = true},
        {.title = "TestBlock +", .program = "twk", .input = "TestBlock +\ny\n",
         .output = "ERROR: invalid block number\nTWK> " + unknown + "TWK> ", .status = 1, .numbers = true},
        {.title = "DeleteBlock -x", .program = "twk", .input = "DeleteBlock -x\ny\n",
         .output = "ERROR: invalid block number\nTWK> " + unknown + "TWK> ", .status = 1, .numbers = true},
        {.title = "Program five", .program = "twk", .input = "Program five x a.bin\n",
         .output = "ERROR: invalid image number\nTWK> ", .status = 1, .numbers = true},
        {.title = "Delete 0x9", .program = "twk", .input = "Delete 0x9\ny\n",
         .output = "ERROR: invalid image number\nTWK> " + unknown + "TWK> ", .status = 1, .numbers = true},
        {.title = "DeleteBlock 0x0", .program = "twk", .input = "DeleteBlock 0x0\ny\n",
         .output = "ERROR: invalid block number\nTWK> " + unknown + "TWK> ", .status = 1, .numbers = true},
        {.title = "TestBlock 0b1", .program = "twk", .input = "TestBlock 0b1\ny\n",
         .output = "ERROR: invalid block number\nTWK> " + unknown + "TWK> ", .status = 1, .numbers = true},
        {.title = "Program 0x1", .program = "twk", .input = "Program 0x1 x a.bin\n",
         .output = "ERROR: invalid image number\nTWK> ", .status = 1, .numbers = true},
        {.title = "Program into block 0x1", .program = "twk", .input = "Program 9 x a.bin 0x1\n",
         .output = "ERROR: invalid block number\nTWK> ", .status = 1, .numbers = true},
        {.title = "Read 0x0", .program = "twk", .input = "Read 0x0 out.bin\n",
         .output = "ERROR: invalid image number\nTWK> ", .status = 1, .numbers = true},
        {.title = "Delete +2", .program = "twk", .input = "Delete +2\ny\n",
         .output = ask + "Deleting flash blocks: 2 3 \nScanning Flash blocks for usage\nTWK> ",
         .changed_blocks = 0xC, .numbers = true},
    };
}

// The bytes of every regular file in folder, and the names of all its
// entries: what a case must leave as it was. The board file, whose bytes
// each case checks on its own, is marked by the identity of its links.
std::map<std::string, std::string> folder_contents(const temp_folder& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        if (name == "board.flash" || name == "hard")
            contents[name] = "board file, inode " + std::to_string(status.st_ino);
        else
            contents[name] = S_ISREG(status.st_mode) ? whole_file(entry.path().string()) : "";
    }
    return contents;
}

// The folder a case runs in: its board file with a hard and a symbolic
// link to it, an image file and a symbolic link to it, a short file, a folder, a FIFO and a file
// that its owner may write but not read.
struct stream_folder {
    temp_folder folder;
    std::string before;

    explicit stream_folder(bool numbers)
    {
        // Built once: laying out the images takes seconds under the sanitizers.
        static const std::string standard = standard_board();
        static const std::string for_numbers = numbers_board();
        before = numbers ? for_numbers : standard;
        write_file(folder.file("board.flash"), before);
        EXPECT_EQ(::link(folder.file("board.flash").c_str(), folder.file("hard").c_str()), 0);
        EXPECT_EQ(::symlink("board.flash", folder.file("soft").c_str()), 0);
        write_file(folder.file("a.bin"), copied_image_file(1000, 6));
        EXPECT_EQ(::symlink("a.bin", folder.file("a-link").c_str()), 0);
        write_file(folder.file("short.bin"), "short");
        write_file(folder.file("locked.bin"), "an earlier file\n");
        EXPECT_EQ(::mkdir(folder.file("d").c_str(), 0755), 0);
        EXPECT_EQ(::mkfifo(folder.file("fifo").c_str(), 0644), 0);
    }
    std::string board() const { return whole_file(folder.file("board.flash")); }
};

const char* const setpriv = "/usr/bin/setpriv";

// Runs the case's program in folder: through sh for a redirection of its
// own descriptors, and without the capabilities that let root read any
// file when the case needs a file that cannot be read.
program_result run_case(const stream_case& c, const temp_folder& folder, bool redirected)
{
    program_run run;
    const std::string program = c.program == "bmor" ? bmor_path() : twk_path();
    run.program = program;
    run.arguments = c.arguments;
    if (redirected && !c.redirect.empty()) {
        run.program = "/bin/sh";
        run.arguments = {"-c", "exec \"$0\" \"$@\" " + c.redirect, program};
        run.arguments.insert(run.arguments.end(), c.arguments.begin(), c.arguments.end());
    } else if (c.unprivileged && ::geteuid() == 0) {
        run.program = setpriv;
        run.arguments = {"--inh-caps=-dac_override,-dac_read_search",
                         "--bounding-set=-dac_override,-dac_read_search", program};
        run.arguments.insert(run.arguments.end(), c.arguments.begin(), c.arguments.end());
    }
    run.input = c.input;
    run.folder = folder.path();
    run.environment = {{"MLOX640_BOARD", folder.file("board.flash")}};
    run.environment.insert(run.environment.end(), c.settings.begin(), c.settings.end());
    // A program stuck at a FIFO must not hold the suite for long.
    run.timeout = std::chrono::seconds(10);
    return run_program(run);
}

TEST(FilesAndStreams, EveryFailureIsToldByTheStatusAndChangesNothingElse)
{
    for (const stream_case& c : stream_cases()) {
        SCOPED_TRACE(c.title);
        if (c.unprivileged && ::geteuid() == 0 && ::access(setpriv, X_OK) != 0) {
            ADD_FAILURE() << "needs " << setpriv << " to run without root's file capabilities";
            continue;
        }
        stream_folder files(c.numbers);
        const auto before = folder_contents(files.folder);
        if (c.unprivileged) {
            ASSERT_EQ(::chmod(files.folder.file("locked.bin").c_str(), 0200), 0);
        }
        // Opened without blocking before the run; the pipe holds what twk writes.
        int reader = -1;
        if (c.fifo_reader) {
            reader = ::open(files.folder.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }

        const program_result result = run_case(c, files.folder, true);

        if (c.unprivileged) {
            ASSERT_EQ(::chmod(files.folder.file("locked.bin").c_str(), 0644), 0);
        }
        if (c.fifo_reader) {
            std::string received;
            char buffer[4096];
            for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<std::size_t>(got));
            ::close(reader);
            EXPECT_EQ(received, copied_image_file(1000, 1));
        }
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, c.status);
        const std::string start = c.program == "bmor" ? bmor_start : twk_start;
        EXPECT_EQ(result.out, (c.started ? start : std::string()) + c.output);
        if (c.failed.empty()) {
            EXPECT_EQ(result.err, c.err);
        } else if (c.reason.empty()) {
            EXPECT_TRUE(is_reason_line(result.err, c.program, c.failed));
        } else {
            EXPECT_EQ(result.err, c.program + ": " + c.failed + ": " + c.reason + "\n");
        }

        const std::string after = files.board();
        if (after.size() != files.before.size()) {
            ADD_FAILURE() << "the board file is " << after.size() << " bytes long";
            continue;
        }
        EXPECT_EQ(blocks_changed_outside(files.before, after, c.changed_blocks), std::vector<int>{});
        if (c.as_plain_run) {
            stream_folder plain(c.numbers);
            const program_result normal = run_case(c, plain.folder, false);
            EXPECT_EQ(normal.status, 0);
            EXPECT_TRUE(after == plain.board()) << "the board differs from that of a run with every stream open";
        }
        EXPECT_TRUE(folder_contents(files.folder) == before) << "a file changed, appeared or went";
    }
}

// --help and --version (-h, -V) answer on standard output with no board
// file present and create none: not even a board file's folder.
TEST(FilesAndStreams, HelpAndVersionTouchNoBoard)
{
    struct {
        std::string program;
        std::string option;
        std::string output;  // the whole of it for --version, its first line for --help
    } const cases[] = {
        {"twk", "--version", "twk 1.4\n"},
        {"bmor", "--version", "bmor 1.1\n"},
        {"dcbgen", "--version", "dcbgen 1.0\n"},
        {"twk", "--help", "Usage: twk [--help | --version]\n"},
        {"bmor", "--help", "Usage: bmor [FILE]...\n"},
        {"dcbgen", "--help", "Usage: dcbgen INPUT OUTPUT\n"},
        {"twk", "-V", "twk 1.4\n"},
        {"bmor", "-V", "bmor 1.1\n"},
        {"dcbgen", "-V", "dcbgen 1.0\n"},
        {"twk", "-h", "Usage: twk [--help | --version]\n"},
        {"bmor", "-h", "Usage: bmor [FILE]...\n"},
        {"dcbgen", "-h", "Usage: dcbgen INPUT OUTPUT\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + c.option);
        temp_folder folder;
        program_run run;
        run.program = c.program == "twk" ? twk_path() : c.program == "bmor" ? bmor_path() : dcbgen_path();
        run.arguments = {c.option};
        run.input = "DeleteAll\ny\n";
        run.folder = folder.path();
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        if (c.option == "--version" || c.option == "-V") {
            // The program's own version, then the package's, with the
            // commit when built from a git checkout.
            static const std::regex package(" \\(mlox640-tools 1\\.4\\.0(, git [0-9a-f]+(-dirty)?)?\\)\n");
            ASSERT_EQ(result.out.substr(0, c.output.size() - 1), c.output.substr(0, c.output.size() - 1));
            EXPECT_TRUE(std::regex_match(result.out.substr(c.output.size() - 1), package)) << result.out;
        } else {
            EXPECT_EQ(result.out.substr(0, c.output.size()), c.output);
            if (c.program != "dcbgen") {
                for (const char* setting : {"MLOX640_HOST", "MLOX640_BOARD", "MLOX640_FAULTS", "MLOX640_TRACE"})
                    EXPECT_NE(result.out.find(setting), std::string::npos) << setting;
                EXPECT_NE(result.out.find("Board file: " + folder.file("state/mlox640/board.flash") + "\n"),
                          std::string::npos)
                    << result.out;
            }
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

// With the linux host chosen, help names the real board, not a board file
// that would never be used, and still touches nothing.
TEST(FilesAndStreams, HelpOnTheLinuxHostNamesNoBoardFile)
{
    for (const std::string program : {"twk", "bmor"}) {
        SCOPED_TRACE(program);
        temp_folder folder;
        program_run run;
        run.program = program == "twk" ? twk_path() : bmor_path();
        run.arguments = {"--help"};
        run.environment = {{"MLOX640_HOST", "linux"}};
        run.folder = folder.path();
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.find("Board file:"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Board: the real board in this PC (MLOX640_HOST=linux)\n"), std::string::npos)
            << result.out;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

// Help that cannot be written is a failure like any other output.
TEST(FilesAndStreams, HelpIntoAFullDeviceFails)
{
    for (const std::string program : {"twk", "bmor"}) {
        SCOPED_TRACE(program);
        temp_folder folder;
        program_run run;
        run.program = "/bin/sh";
        run.arguments = {"-c", "exec \"$0\" --help >/dev/full", program == "twk" ? twk_path() : bmor_path()};
        run.folder = folder.path();
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(is_reason_line(result.err, program, "standard output"));
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

}  // namespace
