// What a run writes is never what it reads: the trace and the board time
// file against a backup, an image or a Read target; and the refusals that
// come before bring-up leave no board file behind.
#include "tests/reliability/board_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using namespace reliability;

namespace {

// Every entry of folder with the bytes of the regular ones.
std::map<std::string, std::string> folder_bytes(const temp_folder& folder)
{
    std::map<std::string, std::string> contents;
    // The walk is recursive, so a file made inside a new subfolder shows up as well. Directories
    // and other entries that are not regular files map to an empty string: this records that they
    // exist without reading them.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        contents[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path().string()) : "";
    return contents;
}

// Each case points one output variable, the board time or the trace, at a file that is also named
// on the command line or that is the board file. bmor must then fail with status 1, print nothing
// on standard output and leave the folder untouched. Standard error must hold one line naming the
// variable, the path and the reason. The "./saved.flash" case spells the path differently from the
// argument "saved.flash", so the test expects the match to be made on the file and not on the
// spelling.
TEST(OutputsAndRefusals, TheTraceAndBoardTimeNeverNameABackupOrImage)
{
    struct output_case {
        std::vector<std::string> arguments;
        std::string setting;
        std::string path;
        std::string reason;
    };
    // This reason is shared by every case whose path is also an argument; only the last case,
    // where the path is the board file itself, has another.
    const std::string named = "is a file on the command line";
    const output_case cases[] = {
        {{"--verify", "saved.flash"}, "MLOX640_BOARD_TIME", "saved.flash", named},
        {{"--restore", "saved.flash"}, "MLOX640_BOARD_TIME", "saved.flash", named},
        {{"--save", "saved.flash"}, "MLOX640_BOARD_TIME", "saved.flash", named},
        {{"--verify", "saved.flash"}, "MLOX640_TRACE", "./saved.flash", named},
        // A file that --save would make is named all the same.
        {{"--save", "new.flash"}, "MLOX640_BOARD_TIME", "new.flash", named},
        {{"image.bin", "image.bin"}, "MLOX640_TRACE", "image.bin", named},
        {{"image.bin"}, "MLOX640_BOARD_TIME", "board.flash", "is the board file"},
    };
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.setting + "=" + c.path);
        temp_folder folder;
        // A blank board with one image put in by put_image, written out as board.flash and then
        // copied into saved.flash.
        std::vector<uint8_t> flash(board_bytes, 0xFF);
        put_image(flash, {4, "four", 0x0010, counting_bytes(5000)});
        write_file(folder.file("board.flash"), std::string(flash.begin(), flash.end()));
        std::string saved(flash.begin(), flash.end());
        // Index 3 * block_bytes + 100 is 100 bytes into block 3 counting from zero. Because
        // saved.flash differs there, a --restore that went ahead would change board.flash, and the
        // snapshot comparison below would catch it.
        saved[3 * block_bytes + 100] = 0x12;  // differs from the flash
        write_file(folder.file("saved.flash"), saved);
        write_file(folder.file("image.bin"), copied_image_file(3000, 3));
        // The snapshot is taken after all setup, so anything the run writes, renames or removes
        // counts as a change.
        const auto before = folder_bytes(folder);

        const program_result result = run_on_board_with(folder, "bmor", c.arguments, "", {{c.setting, c.path}});
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        // Unlike the refusals in RefusalsBeforeBringUpMakeNoBoardFile, which print the banner
        // first, this refusal must come before anything at all reaches standard output.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "bmor: " + c.setting + ": " + c.path + ": " + c.reason + "\n");
        EXPECT_TRUE(folder_bytes(folder) == before) << "a file changed, appeared or went";
    }
}

// Each of twk's two Read commands and two Program commands is given the trace file or the board
// time file as its file, and each must be refused. board.flash must keep its bytes, and the two
// output files must still hold what the run wrote.
TEST(OutputsAndRefusals, TwkNeverReadsIntoNorProgramsFromItsOutputs)
{
    temp_folder folder;
    const std::string board = start_board();
    write_file(folder.file("board.flash"), board);
    const program_result result =
        run_on_board_with(folder, "twk", {},
                          "Read 1 trace.txt\nRead 1 time.txt\nProgram 9 nine trace.txt\nProgram 9 nine time.txt\n",
                          {{"MLOX640_TRACE", "trace.txt"}, {"MLOX640_BOARD_TIME", "time.txt"}});
    EXPECT_EQ(result.status, 1);
    const std::string refused = "TWK> ERROR: failed to open file\n";
    // Each refusal follows its own prompt, and a fifth prompt comes straight after the fourth, so
    // none of the four commands printed anything beyond its refusal.
    EXPECT_NE(result.out.find(refused + refused + refused + refused + "TWK> "), std::string::npos) << result.out;
    const std::string trace = "twk: trace.txt: is the trace file (MLOX640_TRACE)\n";
    const std::string time = "twk: time.txt: is the board time file (MLOX640_BOARD_TIME)\n";
    // The order trace, time, trace, time follows the commands: the two Reads, then the two
    // Programs.
    EXPECT_EQ(result.err, trace + time + trace + time);
    EXPECT_EQ(read_file(folder.file("board.flash")), board);
    // Each holds what the run wrote into it, not an image's bytes.
    EXPECT_EQ(read_file(folder.file("time.txt")).rfind("total_ns ", 0), 0u);
    const std::string trace_lines = read_file(folder.file("trace.txt"));
    // The first trace line must be exactly 20 bytes with its newline and start with R or W, which
    // is the shape of a line the run writes.
    EXPECT_TRUE(trace_lines.size() > 20 && (trace_lines[0] == 'R' || trace_lines[0] == 'W') && trace_lines[19] == '\n')
        << trace_lines.substr(0, 100);
}

// Each case is refused before bring-up: seventeen files, a missing backup, a restore from a file
// of the wrong size, and a restore or save naming a directory. Each run prints the banner and then
// its ERROR line, and ends with status 1.
TEST(OutputsAndRefusals, RefusalsBeforeBringUpMakeNoBoardFile)
{
    struct refusal_case {
        std::vector<std::string> arguments;
        std::string output;  // after the banner
        std::string err;
    };
    // Seventeen copies of image.bin against 16 blocks. This is the one case with nothing on
    // standard error.
    const std::string seventeen_files = "ERROR: the flash has 16 blocks, so at most 16 files can be written\n";
    std::vector<std::string> files(17, "image.bin");
    const refusal_case cases[] = {
        {files, seventeen_files, ""},
        {{"--verify", "missing.flash"}, "ERROR: cannot open missing.flash: No such file or directory\n",
         "bmor: missing.flash: No such file or directory\n"},
        {{"--restore", "image.bin"},
         "ERROR: image.bin is 3000 bytes, not 4194304: it does not hold the whole flash\n",
         "bmor: image.bin: size is 3000 bytes, not 4194304\n"},
        {{"--restore", "folder"}, "ERROR: folder is not a regular file\n", "bmor: folder: not a regular file\n"},
        {{"--save", "folder"}, "ERROR: folder is not a regular file\n", "bmor: folder: not a regular file\n"},
    };
    for (const refusal_case& c : cases) {
        // Every case has at least two arguments; the seventeen-file case shows as "image.bin
        // image.bin".
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        temp_folder folder;
        write_file(folder.file("image.bin"), copied_image_file(3000, 3));
        std::filesystem::create_directory(folder.file("folder"));
        const auto before = folder_bytes(folder);
        program_run run;
        run.program = bmor_path();
        run.arguments = c.arguments;
        run.folder = folder.path();
        // The board path lies in a state/mlox640 subfolder that does not exist yet. The closing
        // snapshot check shows that neither the file nor its folders were made.
        run.environment = {{"MLOX640_BOARD", folder.file("state/mlox640/board.flash")}};
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, bmor_banner + c.output);
        EXPECT_EQ(result.err, c.err);
        // No board file, and not its folder either.
        EXPECT_TRUE(folder_bytes(folder) == before) << "a file changed, appeared or went";
    }
}

// Two backup failures must name the file on standard error: --verify against a saved copy that
// differs, and --save onto another name for board.flash.
TEST(OutputsAndRefusals, BackupFailuresNameTheFileOnStandardError)
{
    temp_folder folder;
    std::vector<uint8_t> flash(board_bytes, 0xFF);
    put_image(flash, {4, "four", 0x0010, counting_bytes(5000)});
    write_file(folder.file("board.flash"), std::string(flash.begin(), flash.end()));
    std::string saved(flash.begin(), flash.end());
    saved[3 * block_bytes + 100] = 0x12;
    write_file(folder.file("saved.flash"), saved);

    const program_result verified = run_on_board(folder, "bmor", {"--verify", "saved.flash"}, "", "");
    EXPECT_EQ(verified.status, 1);
    EXPECT_EQ(verified.err, "bmor: saved.flash: differs from the flash\n");

    // The board file itself, under another name.
    ASSERT_EQ(::link(folder.file("board.flash").c_str(), folder.file("same.flash").c_str()), 0);
    const program_result saved_over = run_on_board(folder, "bmor", {"--save", "same.flash"}, "", "");
    EXPECT_EQ(saved_over.status, 1);
    EXPECT_NE(saved_over.out.find("ERROR: same.flash is the board file itself\n"), std::string::npos);
    EXPECT_EQ(saved_over.err, "bmor: same.flash: is the board file\n");
    // Writing same.flash would have rewritten board.flash too, so its unchanged bytes show that
    // nothing was written.
    EXPECT_EQ(read_file(folder.file("board.flash")), std::string(flash.begin(), flash.end()));
}

}  // namespace
