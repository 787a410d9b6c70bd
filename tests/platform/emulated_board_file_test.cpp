// The machine the environment describes, each run in a child process as a
// program would be: the board file created erased with its folders, kept
// across processes (SIGKILL included), locked against a second program,
// refused and left unchanged when it has the wrong size; the trace file;
// bad settings.
#include "platform/emulated/machine.h"
#include "platform/platform.h"
#include "tests/platform/emulated_board.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using settings = std::vector<std::pair<std::string, std::string>>;

// Returned by run_child: status stays -1 when the child was killed, and signal stays 0 when it
// exited normally.
struct child_result {
    int status = -1;  // exit status, or -1 after a signal
    int signal = 0;
    std::string err;
};

// Runs body in a child with a clean MLOX640_* environment plus the given
// settings, after start_platform("test"); the child ends with exit(0)
// unless body ends it. Its standard error comes back.
child_result run_child(const temp_folder& folder, const settings& environment,
                       const std::function<void()>& body)
{
    // The child truncates this file, so each run reads back only its own standard error.
    const std::string err_path = folder.file("child.err");
    const pid_t pid = fork();
    // In the child, file descriptor 2 is pointed at the file before anything runs, so messages
    // from start_platform and from body both land there.
    if (pid == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        // Inherited MLOX640_* settings are cleared so that only the case's settings reach the
        // platform.
        for (const char* name : {"MLOX640_HOST", "MLOX640_BOARD", "MLOX640_FAULTS", "MLOX640_TRACE"})
            unsetenv(name);
        // HOME points into the folder and XDG_STATE_HOME is unset, so a default board path falls
        // inside the temporary folder; DefaultPathIsUnderTheStateFolder depends on this.
        setenv("HOME", folder.path().c_str(), 1);
        unsetenv("XDG_STATE_HOME");
        // Applied after the clearing, so a case can set a variable back, even to an empty string.
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        // start_platform runs before body, so a setting it rejects ends the child before body can
        // exit; BadSettingsEndTheProgramBeforeAnyFileIsTouched expects status 1 rather than body's
        // 7.
        start_platform("test");
        body();
        // std::exit runs exit handlers, unlike the SIGKILL in the first test.
        std::exit(0);
    }
    int wait_status = 0;
    // The parent blocks until the child ends, then splits a normal exit from a kill by signal.
    waitpid(pid, &wait_status, 0);
    child_result result;
    if (WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result.signal = WTERMSIG(wait_status);
    // Read only after the child is gone, so the file is complete.
    result.err = read_file(err_path);
    return result;
}

// Maps the window and lets the bridge decode it; false without a bridge.
uint32_t open_window()
{
    // PCI BIOS B102h (find device), with CX as device 0x4417, DX as vendor 0x5156 and SI as index
    // 0; a nonzero AH means no such device, and the function then returns 0.
    const register_block found = call_interrupt(0x1A, 0xB102, 0, 0x4417, 0x5156);
    if (found.eax >> 8 & 0xFF)
        return 0;
    const uint32_t window = map_range(test_rom_address, test_window_size);
    // Bit 0 of register 0x30 turns on decoding at the given address. The write goes to bus 0,
    // device 12, function 0; the location B102h reported is not used, and the result is not
    // checked.
    config_write(0, 12, 0, 0x30, test_rom_address | 1);
    return window;
}

// Program setup and data go to all four lanes. Status is then polled until every lane's 0x80 ready
// bit is set, with no round limit, and read array is written last so later reads see the flash.
void program_word(uint32_t window, uint32_t offset, uint32_t value)
{
    write_linear_word(window + offset, 0x40404040);
    write_linear_word(window + offset, value);
    do
        write_linear_word(window + offset, 0x70707070);
    while ((read_linear_word(window + offset) & 0x80808080) != 0x80808080);
    write_linear_word(window, 0xFFFFFFFF);
}

// Reads a word in a child and exits with 0 when it is expected, 3 when not,
// 4 without a bridge.
void expect_word_in_child(uint32_t offset, uint32_t expected)
{
    // Exit code 4 covers both a missing bridge and a refused board file, since the bridge only
    // appears when its board file could be used.
    const uint32_t window = open_window();
    if (window == 0)
        std::exit(4);
    std::exit(read_linear_word(window + offset) == expected ? 0 : 3);
}

// Builds the expected board file: all 0xFF, with value stored low byte first. For example,
// 0x0BADCAFE at 0x123458 gives bytes FE CA AD 0B there.
std::string erased_with(uint32_t offset, uint32_t value)
{
    std::string bytes(emulated_flash_size, '\xFF');
    for (int lane = 0; lane < 4; ++lane)
        bytes[offset + lane] = static_cast<char>(value >> (8 * lane));
    return bytes;
}

// The file must hold the programmed word even though the process is killed with no chance to flush
// or unmap.
TEST(EmulatedBoardFile, IsCreatedErasedWithItsFoldersAndKeepsWritesAcrossProcessesEvenAfterSigkill)
{
    temp_folder folder;
    const std::string board = folder.file("a/b/board.flash");
    const settings environment = {{"MLOX640_BOARD", board}};

    const child_result first = run_child(folder, environment, [] {
        const uint32_t window = open_window();
        if (window == 0)
            std::exit(4);
        program_word(window, 0x123458, 0x0BADCAFE);
        // Killed before any exit handler or unmapping could run.
        raise(SIGKILL);
    });
    EXPECT_EQ(first.signal, SIGKILL) << first.err;
    // An empty standard error also shows that the missing folders a/b were created without
    // complaint.
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(read_file(board), erased_with(0x123458, 0x0BADCAFE));
    struct stat status {};
    ASSERT_EQ(stat(board.c_str(), &status), 0);
    // The expected mode is 0666 less the current umask; the lambda reads the umask by setting it
    // to 0 and restoring it.
    EXPECT_EQ(status.st_mode & 0777, 0666u & ~[] { mode_t m = umask(0); umask(m); return m; }());

    // A fresh process reading the word back shows it persisted in the file.
    const child_result second = run_child(folder, environment, [] { expect_word_in_child(0x123458, 0x0BADCAFE); });
    EXPECT_EQ(second.status, 0) << second.err;
    // No temporary file was left beside it.
    EXPECT_FALSE(file_exists(board + ".XXXXXX"));
}

// An empty XDG_STATE_HOME or MLOX640_BOARD counts as unset and falls back to HOME/.local/state.
TEST(EmulatedBoardFile, DefaultPathIsUnderTheStateFolder)
{
    struct default_case {
        settings environment;
        std::string relative;
    };
    temp_folder folder;
    const default_case cases[] = {
        {{}, ".local/state/mlox640/board.flash"},
        {{{"XDG_STATE_HOME", folder.file("state")}}, "state/mlox640/board.flash"},
        {{{"XDG_STATE_HOME", ""}}, ".local/state/mlox640/board.flash"},
        {{{"MLOX640_BOARD", ""}}, ".local/state/mlox640/board.flash"},
    };
    for (const default_case& c : cases) {
        SCOPED_TRACE(c.relative);
        // Three cases share one path, so a file left by the previous case is removed; otherwise
        // the case would not prove the file gets created.
        std::remove(folder.file(c.relative).c_str());
        const child_result result = run_child(folder, c.environment, [] {
            const uint32_t window = open_window();
            if (window == 0)
                std::exit(4);
            program_word(window, 0x40, 0x12345678);
        });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(folder.file(c.relative)), erased_with(0x40, 0x12345678));
    }
}

// A holder child keeps the board until the parent lets it go, so a second run can be tried against
// a held board.
TEST(EmulatedBoardFile, IsHeldByOneProgramAtATime)
{
    temp_folder folder;
    const std::string board = folder.file("board.flash");
    const settings environment = {{"MLOX640_BOARD", board}};
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // Each side closes the pipe ends it does not use; the holder's read on release then
        // returns end of file once the parent closes release[1].
        close(ready[0]);
        close(release[1]);
        setenv("MLOX640_BOARD", board.c_str(), 1);
        start_platform("holder");
        // The window is not checked for 0 here, unlike in the run_child bodies.
        program_word(open_window(), 0x200, 0x11111111);
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        char answer = 0;
        (void)!read(release[0], &answer, 1);
        std::exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    // Blocks until the holder has programmed its word and still holds the board.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    // Snapshot taken to show that the refused run leaves the file unchanged.
    const std::string before = read_file(board);
    const child_result refused = run_child(folder, environment, [] { expect_word_in_child(0x200, 0x11111111); });
    EXPECT_EQ(refused.err, "test: board file " + board + ": in use by another running program\n");
    // Without its board file the bridge is not on the bus.
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(read_file(board), before);

    // Closing release[1] gives the holder end of file, so it exits and gives up the board.
    close(release[1]);
    int status = 0;
    waitpid(holder, &status, 0);
    // A raw wait status of 0 means a normal exit with code 0.
    EXPECT_EQ(status, 0);
    // With the holder gone, the board opens again and still holds the holder's word.
    const child_result after = run_child(folder, environment, [] { expect_word_in_child(0x200, 0x11111111); });
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.err, "");
}

TEST(EmulatedBoardFile, AFileThatCannotBeUsedIsReportedAndLeftAsItWas)
{
    temp_folder folder;
    struct unusable_case {
        const char* name;
        bool folder;
        std::string contents;
        std::string reason;
    };
    // The reason text carries the expected size of 4194304 bytes. A folder gives the system's
    // error text, and its contents are not compared afterwards.
    const unusable_case cases[] = {
        {"short.flash", false, std::string(4096, '\x5A'), "size is 4096 bytes, not 4194304"},
        {"long.flash", false, std::string(emulated_flash_size + 1, '\x00'), "size is 4194305 bytes, not 4194304"},
        {"empty.flash", false, std::string(), "size is 0 bytes, not 4194304"},
        {"folder.flash", true, std::string(), "Is a directory"},
    };
    for (const unusable_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        if (c.folder) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            write_file(path, c.contents);
        }
        const child_result result =
            run_child(folder, {{"MLOX640_BOARD", path}}, [] { expect_word_in_child(0, 0xFFFFFFFF); });
        EXPECT_EQ(result.err, "test: board file " + path + ": " + c.reason + "\n");
        EXPECT_EQ(result.status, 4);
        if (!c.folder) {
            EXPECT_EQ(read_file(path), c.contents);
        }
    }

    // Folders that cannot be made.
    write_file(folder.file("plain"), "x");
    // A regular file stands where a parent folder would be. Only the prefix of the message is
    // checked, because the rest is the system's error text.
    const std::string under_file = folder.file("plain/board.flash");
    const child_result result =
        run_child(folder, {{"MLOX640_BOARD", under_file}}, [] { expect_word_in_child(0, 0xFFFFFFFF); });
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.err.rfind("test: board file " + under_file + ": ", 0), 0u) << result.err;
    EXPECT_EQ(read_file(folder.file("plain")), "x");
}

TEST(EmulatedBoardFile, TheTraceFileGetsOneLinePerDecodedAccessAppended)
{
    temp_folder folder;
    const std::string trace = folder.file("trace.txt");
    write_file(trace, "earlier\n");
    // busy=0 makes the first status read report ready.
    const settings environment = {{"MLOX640_BOARD", folder.file("board.flash")},
                                  {"MLOX640_TRACE", trace},
                                  {"MLOX640_FAULTS", "busy=0"}};
    // The CSR read is not traced. At 0xABCDEC, past the flash, the floating 0xFFFFFFFF already has
    // every ready bit set, so program_word stops after one status read.
    const child_result result = run_child(folder, environment, [] {
        const uint32_t window = open_window();
        read_linear_word(map_range(test_csr_base, 0x80));
        program_word(window, 0xABCDEC, 0x89ABCDEF);
        read_linear_word(window + 0xABCDEC);
        read_linear_word(window + 0xFFFFFC);
    });
    EXPECT_EQ(result.status, 0) << result.err;
    // 0xABCDEC lies past the flash: the window floats there.
    EXPECT_EQ(read_file(trace), "earlier\n"
                                "W 00abcdec 40404040\n"
                                "W 00abcdec 89abcdef\n"
                                "W 00abcdec 70707070\n"
                                "R 00abcdec ffffffff\n"
                                "W 00000000 ffffffff\n"
                                "R 00abcdec ffffffff\n"
                                "R 00fffffc ffffffff\n");

    // The second run appends to the same file. Only the tail is compared, because the first run's
    // lines come before it.
    const child_result flash = run_child(folder, environment, [] {
        const uint32_t window = open_window();
        program_word(window, 0x10, 0x0);
        read_linear_word(window + 0x10);
    });
    EXPECT_EQ(flash.status, 0) << flash.err;
    const std::string expected = "W 00000010 40404040\n"
                                 "W 00000010 00000000\n"
                                 "W 00000010 70707070\n"
                                 "R 00000010 80808080\n"
                                 "W 00000000 ffffffff\n"
                                 "R 00000010 00000000\n";
    const std::string text = read_file(trace);
    ASSERT_GT(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

TEST(EmulatedBoardFile, BadSettingsEndTheProgramBeforeAnyFileIsTouched)
{
    struct bad_case {
        settings environment;
        std::string err;
    };
    temp_folder folder;
    const std::string board = folder.file("state/board.flash");
    const std::string trace = folder.file("trace.txt");
    // In the first case the trace path is valid, yet the file must not be created, because the bad
    // fault list ends the program first. The third case's trace folder does not exist.
    const bad_case cases[] = {
        {{{"MLOX640_FAULTS", "busy=2,frobnicate"}, {"MLOX640_TRACE", trace}},
         "test: MLOX640_FAULTS: unknown fault frobnicate\n"},
        {{{"MLOX640_FAULTS", "stuck=16"}}, "test: MLOX640_FAULTS: stuck=16: expected stuck=lanes 1 to f in hex\n"},
        {{{"MLOX640_TRACE", folder.file("no/such/trace.txt")}},
         "test: MLOX640_TRACE: " + folder.file("no/such/trace.txt") + ": No such file or directory\n"},
        {{{"MLOX640_HOST", "dos"}, {"MLOX640_TRACE", trace}},
         "test: MLOX640_HOST: unknown host dos (emulator or linux)\n"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.err);
        settings environment = c.environment;
        environment.push_back({"MLOX640_BOARD", board});
        // Body would exit with 7, so status 1 proves that start_platform ended the child.
        const child_result result = run_child(folder, environment, [] { std::exit(7); });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        // Neither the board, its state folder nor the trace may exist afterwards.
        EXPECT_FALSE(file_exists(board));
        EXPECT_FALSE(file_exists(folder.file("state")));
        EXPECT_FALSE(file_exists(trace));
    }
}

}  // namespace
