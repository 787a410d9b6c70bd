// Bad input to twk and bmor: files that cannot be written into the flash,
// outputs that cannot be written, garbage typed at the prompt, board files
// that cannot be used and bad settings. Each gets a clear message and
// changes nothing: the board file is compared byte for byte.
#include "tests/reliability/board_files.h"
#include "tests/support/reason_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace reliability;

namespace {

const std::string twk_start = twk_banner + bring_up_lines + first_scan + "TWK> ";
const std::string ask = "Do you really want to do this (y/N)? ";

// A folder with the starting board and files the cases name: a folder d,
// a name for a file whose reads fail (the process's own memory at offset
// 0), a file too large for the free blocks and one too large for a block.
struct bad_files {
    temp_folder folder;
    std::string before = start_board();

    bad_files()
    {
        write_file(folder.file("board.flash"), before);
        ::mkdir(folder.file("d").c_str(), 0755);
        EXPECT_EQ(::symlink("/proc/self/mem", folder.file("unreadable").c_str()), 0);
        write_file(folder.file("too_big"), copied_image_file(13 * block_bytes, 3));
        write_file(folder.file("two_blocks"), copied_image_file(block_bytes - 63, 4));
    }
    std::string board() const { return read_file(folder.file("board.flash")); }
};

TEST(BadInput, FilesThatCannotGoIntoTheFlash)
{
    struct {
        std::string file;
        std::string twk_message;   // after "Program 9 nine FILE"
        std::string bmor_message;  // for "bmor FILE"
        bool file_failed;          // the file itself failed: its reason is on standard error
    } const cases[] = {
        {"d", "ERROR: failed to open file\n", "ERROR: failed to open file\n", true},
        {"missing", "ERROR: failed to open file\n", "ERROR: failed to open file\n", true},
        {"unreadable", "ERROR: reading file\n", "ERROR: reading file\n", true},
        // twk finds no room in the flash for it, and says why; bmor names a
        // file too large for its block.
        {"too_big", "ERROR: no room for the image in flash\n", "ERROR: image occupies more than one flash block\n",
         true},
        {"two_blocks", "", "ERROR: image occupies more than one flash block\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        bad_files files;
        if (!c.twk_message.empty()) {
            const program_result twk = run_on_board(files.folder, "twk", {}, "Program 9 nine " + c.file + "\n", "");
            EXPECT_EQ(twk.status, 1);
            EXPECT_EQ(twk.out, twk_start + c.twk_message + "TWK> ");
            if (c.file_failed) {
                EXPECT_TRUE(is_reason_line(twk.err, "twk", c.file));
            } else {
                EXPECT_EQ(twk.err, "");
            }
            EXPECT_EQ(files.board(), files.before);
        }
        const program_result bmor = run_on_board(files.folder, "bmor", {c.file}, "", "");
        EXPECT_EQ(bmor.status, 1);
        EXPECT_EQ(bmor.out, bmor_banner + bring_up_lines + c.bmor_message);
        // Every file that bmor does not write has its reason line.
        EXPECT_TRUE(is_reason_line(bmor.err, "bmor", c.file));
        EXPECT_EQ(files.board(), files.before);
    }
}

// Without the privileges that read and write any file, a file without
// read permission is refused at the open, and so is a read-only board.
TEST(BadInput, FileWithoutReadPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads any file";
    bad_files files;
    write_file(files.folder.file("locked"), copied_image_file(1000, 5));
    ASSERT_EQ(::chmod(files.folder.file("locked").c_str(), 0), 0);
    const program_result twk = run_on_board(files.folder, "twk", {}, "Program 9 nine locked\n", "");
    EXPECT_EQ(twk.out, twk_start + "ERROR: failed to open file\nTWK> ");
    const program_result bmor = run_on_board(files.folder, "bmor", {"locked"}, "", "");
    EXPECT_EQ(bmor.status, 1);
    EXPECT_EQ(bmor.out, bmor_banner + bring_up_lines + "ERROR: failed to open file\n");
    EXPECT_EQ(files.board(), files.before);

    // A board file that cannot be opened for reading and writing.
    const std::string board = files.folder.file("board.flash");
    ASSERT_EQ(::chmod(board.c_str(), 0444), 0);
    const program_result locked = run_on_board(files.folder, "twk", {}, "DeleteAll\ny\n", "");
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err, "twk: board file " + board + ": Permission denied\n");
    EXPECT_EQ(files.board(), files.before);
}

TEST(BadInput, ReadToAPathThatCannotBeWritten)
{
    struct {
        std::string input;
        std::string output;  // between the first prompt and the last
        std::string path;    // named on standard error with the reason
    } const cases[] = {
        {"Read 1 nofolder/out.bin\n", "ERROR: failed to open file\n", "nofolder/out.bin"},
        // A folder is refused before the overwrite question.
        {"Read 1 d\n", "ERROR: failed to open file\n", "d"},
        // A device is written without the question.
        {"Read 1 /dev/full\n", "ERROR: writing file\n", "/dev/full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        bad_files files;
        const program_result twk = run_on_board(files.folder, "twk", {}, c.input, "");
        EXPECT_EQ(twk.status, 1);
        EXPECT_EQ(twk.out, twk_start + c.output + "TWK> ");
        EXPECT_TRUE(is_reason_line(twk.err, "twk", c.path));
        EXPECT_FALSE(file_exists(files.folder.file("nofolder")));
        EXPECT_EQ(files.board(), files.before);
    }
}

// Bytes of every value, NUL and line ends among them, in lines of every
// length: twk answers each line and ends normally at the end of input.
TEST(BadInput, BinaryGarbageOnTwksStandardInput)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::string garbage(65536, '\0');
        uint32_t state = seed;
        for (char& byte : garbage) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        bad_files files;
        const program_result twk = run_on_board(files.folder, "twk", {}, garbage, "");
        EXPECT_FALSE(twk.timed_out);
        // Unknown commands and over-long lines are failures of the session.
        EXPECT_EQ(twk.status, 1);
        // Each over-long line has its note on standard error, and only that.
        std::istringstream notes(twk.err);
        for (std::string note; std::getline(notes, note);)
            EXPECT_EQ(note.rfind("twk: lines hold at most 79 characters (this one has ", 0), 0u) << note;
        EXPECT_EQ(twk.out.rfind(twk_start, 0), 0u);
        EXPECT_EQ(twk.out.substr(twk.out.size() - 5), "TWK> ");
        EXPECT_NE(twk.out.find("ERROR: line too long\n"), std::string::npos);
        EXPECT_EQ(files.board(), files.before);
    }
}

// A board file that cannot be used is never changed: the program says why
// on standard error, finds no bridge and ends with status 1.
TEST(BadInput, BoardFilesThatCannotBeUsed)
{
    struct {
        std::string name;
        std::string contents;  // empty with folder: a folder of that name
        bool folder;
        std::string reason;
    } const cases[] = {
        {"short.flash", std::string(1000, '\xff'), false, "size is 1000 bytes, not 4194304"},
        {"long.flash", std::string(board_bytes + 1, '\xff'), false, "size is 4194305 bytes, not 4194304"},
        {"empty.flash", "", false, "size is 0 bytes, not 4194304"},
        {"folder.flash", "", true, "Is a directory"},
        {"plain/board.flash", "", false, "Not a directory"},
    };
    for (const auto& c : cases) {
        for (const std::string program : {"twk", "bmor"}) {
            SCOPED_TRACE(program + " " + c.name);
            temp_folder folder;
            write_file(folder.file("plain"), "a file, not a folder");
            write_file(folder.file("new"), copied_image_file(1000, 6));
            const std::string path = folder.file(c.name);
            if (c.folder)
                ::mkdir(path.c_str(), 0755);
            else if (c.name.find('/') == std::string::npos)
                write_file(path, c.contents);
            program_run run;
            run.program = program == "twk" ? twk_path() : bmor_path();
            run.arguments = program == "bmor" ? std::vector<std::string>{"new"} : std::vector<std::string>{};
            run.input = "DeleteAll\ny\n";
            run.folder = folder.path();
            run.environment = {{"MLOX640_BOARD", path}};
            const program_result result = run_program(run);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, program + ": board file " + path + ": " + c.reason + "\n" + program +
                                      ": no QV4417 bridge found; the board file " + path + " could not be used\n");
            EXPECT_EQ(result.out, (program == "twk" ? twk_banner : bmor_banner) +
                                      "PCI Config Mechanism: #1, BIOS version: 2.16\n"
                                      "Searching for Quorvex QV4417 device\r"
                                      "unable to locate any Quorvex QV4417 devices\n");
            if (!c.folder && c.name.find('/') == std::string::npos) {
                EXPECT_EQ(read_file(path), c.contents);
            }
            EXPECT_EQ(read_file(folder.file("plain")), "a file, not a folder");
        }
    }
}

// Bad settings end the program before it prints or touches anything: no
// board file is created, an existing one keeps its bytes.
TEST(BadInput, BadPlatformSettings)
{
    struct {
        std::string name;
        std::string value;
        std::string message;  // after "PROGRAM: "
    } const cases[] = {
        {"MLOX640_FAULTS", "bogus", "MLOX640_FAULTS: unknown fault bogus"},
        {"MLOX640_FAULTS", "program-error=G",
         "MLOX640_FAULTS: program-error=G: expected program-error=L or L@B: lanes 1 to f in hex, block 0 to 15"},
        {"MLOX640_FAULTS", "erase-error=1@16",
         "MLOX640_FAULTS: erase-error=1@16: expected erase-error=L or L@B: lanes 1 to f in hex, block 0 to 15"},
        {"MLOX640_FAULTS", "busy=x", "MLOX640_FAULTS: busy=x: expected busy=a decimal count of status reads from 0 to 1000000"},
        {"MLOX640_FAULTS", "pci-mechanism=256", "MLOX640_FAULTS: pci-mechanism=256: expected pci-mechanism=a decimal byte"},
        {"MLOX640_FAULTS", "occupied=zz",
         "MLOX640_FAULTS: occupied=zz: expected occupied=a hexadecimal 32-bit physical address"},
        {"MLOX640_FAULTS", "stuck=", "MLOX640_FAULTS: stuck=: expected stuck=lanes 1 to f in hex"},
        {"MLOX640_FAULTS", "no-bridge,bogus", "MLOX640_FAULTS: unknown fault bogus"},
        {"MLOX640_HOST", "dos", "MLOX640_HOST: unknown host dos (emulator or linux)"},
        {"MLOX640_BOARD_TIMING", "erase-ns=1s",
         "MLOX640_BOARD_TIMING: erase-ns=1s: expected erase-ns=NANOSECONDS, a decimal from 0 to 1000000000000000"},
    };
    for (const auto& c : cases) {
        for (const std::string program : {"twk", "bmor"}) {
            SCOPED_TRACE(program + " " + c.name + "=" + c.value);
            for (const bool board_exists : {false, true}) {
                temp_folder folder;
                const std::string before = start_board();
                if (board_exists)
                    write_file(folder.file("board.flash"), before);
                write_file(folder.file("new"), copied_image_file(1000, 6));
                program_run run;
                run.program = program == "twk" ? twk_path() : bmor_path();
                run.arguments = program == "bmor" ? std::vector<std::string>{"new"} : std::vector<std::string>{};
                run.input = "DeleteAll\ny\n";
                run.folder = folder.path();
                run.environment = {{"MLOX640_BOARD", folder.file("board.flash")}, {c.name, c.value}};
                const program_result result = run_program(run);
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(result.err, program + ": " + c.message + "\n");
                EXPECT_EQ(file_exists(folder.file("board.flash")), board_exists);
                if (board_exists) {
                    EXPECT_EQ(read_file(folder.file("board.flash")), before);
                }
            }
        }
    }
}

}  // namespace
