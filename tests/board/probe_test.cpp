// twk --probe and bmor --probe on the emulated machine: the same report
// from both, the window where the search would put it, and no change to the
// board.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each case writes a board file of 0x400000 bytes, 4 MiB, all 0xFF, which is how an erased flash
// reads.
constexpr size_t flash_size = 0x400000;

// These lines come before the window's result whenever a bridge is found. The no-bridge row stops
// after the bridge line, so it spells out its own text instead of starting from this.
const std::string report_start =
    "probe: bring-up's discovery only; nothing is written\n"
    "PCI BIOS: config mechanism #1, version 2.16\n"
    "bridge: Quorvex QV4417 on bus 0, slot 12, function 0\n"
    "register 0x10: 0xFEBF0000, a memory BAR: CSRs at 0xFEBF0000-0xFEBF007F\n"
    "window: first candidate 0xB0000000: the fixed address\n";

// One row of the table below. faults is the MLOX640_FAULTS value, and an empty string leaves the
// variable unset. out is the whole expected standard output and status the exit status.
struct probe_case {
    const char* what;
    const char* faults;
    std::string out;
    int status;
    // This text follows the program's own file name, so one row serves both twk and bmor. Empty
    // means standard error holds only the board line.
    std::string err_after_board = "";  // standard error after the board's line
};

// The line that names the emulated board in every probe.
std::string board_line(const std::string& program, const std::string& board)
{
    // Only the file name is kept, not the full path the test runs, so for twk_path() the line
    // begins with "twk: the emulated board".
    return std::filesystem::path(program).filename().string() + ": the emulated board, board file " + board +
           " (MLOX640_HOST=linux drives a real board)\n";
}

TEST(probe, reports_what_bring_up_would_do_and_leaves_the_board_alone)
{
    // Each row names one emulated fault. A refused window still goes on to probe the CSRs, while a
    // refused CSR mapping comes after the window's register line. The order of the lines therefore
    // shows which step failed, and only the failing rows expect status 1.
    const probe_case cases[] = {
        {"a normal machine", "",
         report_start +
             "region 0xB0000000: free\n"
             "register 0x30: would be written 0xB0000001\n"
             "CSRs: can be mapped\n"
             "bring-up would succeed\n",
         0},
        {"another device at 0xB0000000", "occupied=B0000000",
         report_start +
             "region 0xB0000000: passed over: in use, its first word reads 0x00000000\n"
             "region 0xB1000000: free\n"
             "register 0x30: would be written 0xB1000001\n"
             "CSRs: can be mapped\n"
             "bring-up would succeed\n",
         0},
        {"the window refused", "rom-map-refused",
         report_start +
             "region 0xB0000000: the mapping was refused\n"
             "bring-up would stop with: ouch ! unable to allocate DPMI memory to map ROM\n"
             "CSRs: can be mapped\n"
             "bring-up would fail\n",
         1},
        {"the CSRs refused", "csr-map-refused",
         report_start +
             "region 0xB0000000: free\n"
             "register 0x30: would be written 0xB0000001\n"
             "CSRs: the mapping was refused\n"
             "bring-up would stop with: ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n"
             "bring-up would fail\n",
         1},
        {"no bridge", "no-bridge",
         "probe: bring-up's discovery only; nothing is written\n"
         "PCI BIOS: config mechanism #1, version 2.16\n"
         "bridge: none found\n"
         "bring-up would stop with: unable to locate any Quorvex QV4417 devices\n",
         1, ": no QV4417 bridge found; the emulated machine has MLOX640_FAULTS=no-bridge\n"},
    };
    for (const probe_case& row : cases) {
        SCOPED_TRACE(row.what);
        for (const char* program : {twk_path(), bmor_path()}) {
            SCOPED_TRACE(program);
            // Each program gets a fresh folder and board file, so a change made by the first run
            // cannot be hidden by the second.
            temp_folder folder;
            const std::string board = folder.file("board.bin");
            std::string flash(flash_size, '\xFF');
            flash[0x40000] = 'x';  // something of the board's own that must stay
            // The same string is compared with the file after the run, so any erase, program or
            // resize of the board shows as a difference.
            write_file(board, flash);

            program_run run;
            run.program = program;
            run.arguments = {"--probe"};
            run.folder = folder.path();
            run.environment = {{"MLOX640_BOARD", board}};
            // *row.faults tests for an empty C string. The normal machine therefore runs with no
            // MLOX640_FAULTS at all, rather than with an empty value.
            if (*row.faults)
                run.environment.push_back({"MLOX640_FAULTS", row.faults});
            program_result result = run_program(run);
            EXPECT_EQ(result.out, row.out);
            const std::string name = std::filesystem::path(program).filename().string();
            // board_line strips the path itself. The extra text gets the stripped name in front of
            // it, so both programs are matched by the same row.
            EXPECT_EQ(result.err, board_line(program, board) +
                                      (row.err_after_board.empty() ? "" : name + row.err_after_board));
            EXPECT_EQ(result.status, row.status);
            EXPECT_EQ(read_file(board), flash);
        }
    }
}

// --probe comes first, and is followed by an image argument and by input commands that would
// delete and program the board if they ran. Passing means the probe ignores both.
TEST(probe, a_first_argument_probe_writes_nothing_whatever_follows)
{
    for (const char* program : {twk_path(), bmor_path()}) {
        SCOPED_TRACE(program);
        temp_folder folder;
        const std::string board = folder.file("board.bin");
        const std::string flash(flash_size, '\xFF');
        write_file(board, flash);
        write_file(folder.file("image.bin"), std::string(1000, 'i'));

        program_run run;
        run.program = program;
        run.arguments = {"--probe", "image.bin"};
        run.input = "DeleteAll\ny\nProgram 1 x image.bin\n";
        run.folder = folder.path();
        run.environment = {{"MLOX640_BOARD", board}};
        program_result result = run_program(run);
        // rfind at position 0 checks only that the output starts with report_start, because the
        // window's lines after it are not the point here.
        EXPECT_EQ(result.out.rfind(report_start, 0), 0u) << result.out;
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(board), flash);
    }
}

// Every path under folder, and the size of each file: what the probe must
// leave as it found it.
std::vector<std::string> folder_listing(const std::string& folder)
{
    std::vector<std::string> listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string line = entry.path().string();
        // Only regular files get a size. Folders are listed by path alone, so a new empty folder
        // still changes the listing.
        if (entry.is_regular_file())
            line += " " + std::to_string(entry.file_size());
        listing.push_back(line);
    }
    // recursive_directory_iterator gives no fixed order, and sorting makes two listings of the
    // same tree compare equal.
    std::sort(listing.begin(), listing.end());
    return listing;
}

// With no board file the probe makes none, nor its folders, nor the trace
// or board time files its settings name: it says the board file would be
// created erased, and probes an erased board.
TEST(probe, makes_no_board_file_folder_or_trace)
{
    for (const char* program : {twk_path(), bmor_path()}) {
        // With named false, MLOX640_BOARD is left unset and the expected path is the default under
        // the folder. Either way, board is only the path the messages must name, and the file
        // itself must not appear.
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(program) + (named ? " with MLOX640_BOARD" : " with the default board file"));
            temp_folder folder;
            // A file exists before the run, so the listing is never empty and a deletion would
            // show too.
            write_file(folder.file("kept"), "a file of the user's");
            const std::vector<std::string> before = folder_listing(folder.path());
            const std::string board =
                named ? folder.file("boards/board.bin") : folder.file("state/mlox640/board.flash");

            program_run run;
            run.program = program;
            run.arguments = {"--probe"};
            run.folder = folder.path();
            // The trace and board time paths point inside the folder, so if the probe opened
            // either of them, the listing would change.
            run.environment = {{"MLOX640_TRACE", folder.file("trace")},
                               {"MLOX640_BOARD_TIME", folder.file("time")}};
            if (named)
                run.environment.push_back({"MLOX640_BOARD", board});
            const program_result result = run_program(run);
            EXPECT_EQ(result.out, report_start +
                                      "region 0xB0000000: free\n"
                                      "register 0x30: would be written 0xB0000001\n"
                                      "CSRs: can be mapped\n"
                                      "bring-up would succeed\n");
            const std::string name = std::filesystem::path(program).filename().string();
            EXPECT_EQ(result.err,
                      name + ": board file " + board + ": would be created erased\n" + board_line(program, board));
            EXPECT_EQ(result.status, 0);
            // This one comparison covers the board file, its folders, and the trace and time
            // files.
            EXPECT_EQ(folder_listing(folder.path()), before);
        }
    }
}

}  // namespace
