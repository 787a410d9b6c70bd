// dcbgen run as a user runs it: output text, messages, exit statuses, and
// which files it creates or leaves alone.
#include "tests/convert/dcb_reference.h"
#include "tests/support/reason_line.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

program_result run_dcbgen(const temp_folder& folder, std::vector<std::string> arguments, std::string input = "")
{
    program_run run;
    run.program = dcbgen_path();
    run.arguments = std::move(arguments);
    run.input = std::move(input);
    run.folder = folder.path();
    return run_program(run);
}

// Converts bytes from data.bin into out.s and gives back the text, checking
// that the run was clean.
std::string convert(const std::string& bytes)
{
    temp_folder folder;
    write_file(folder.file("data.bin"), bytes);
    program_result result = run_dcbgen(folder, {"data.bin", "out.s"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    return file_exists(folder.file("out.s")) ? read_file(folder.file("out.s")) : "<no output file>";
}

// Name and content of every entry in a folder, folders marked "<folder>".
std::map<std::string, std::string> contents_of(const temp_folder& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        std::string name = entry.path().filename().string();
        contents[name] = entry.is_directory() ? "<folder>" : read_file(entry.path().string());
    }
    return contents;
}

TEST(Dcbgen, LinesOfEightAndTheLastLineCount)
{
    struct {
        std::size_t count;
        const char* text;
    } const cases[] = {
        {0, "\n\t END\n"},
        {1, "\n\t DCB 0xa0\n\t END\n"},
        {7, "\n\t DCB 0xa0,0xa1,0xa2,0xa3,0xa4,0xa5,0xa6\n\t END\n"},
        {8, "\n\t DCB 0xa0,0xa1,0xa2,0xa3,0xa4,0xa5,0xa6,0xa7\n\t END\n"},
        {9, "\n\t DCB 0xa0,0xa1,0xa2,0xa3,0xa4,0xa5,0xa6,0xa7\n\t DCB 0xa8\n\t END\n"},
        {17,
         "\n\t DCB 0xa0,0xa1,0xa2,0xa3,0xa4,0xa5,0xa6,0xa7"
         "\n\t DCB 0xa8,0xa9,0xaa,0xab,0xac,0xad,0xae,0xaf"
         "\n\t DCB 0xb0\n\t END\n"},
    };
    for (const auto& c : cases) {
        std::string bytes;
        for (std::size_t i = 0; i < c.count; ++i)
            bytes += static_cast<char>(0xa0 + i);
        EXPECT_EQ(convert(bytes), c.text) << c.count << " bytes";
    }
}

TEST(Dcbgen, EveryByteIsDataLineEndsAndEndOfFileMarksIncluded)
{
    EXPECT_EQ(convert(std::string("\x00\x0a\x0d\x1a\xab\xff", 6)),
              "\n\t DCB 0x00,0x0a,0x0d,0x1a,0xab,0xff\n\t END\n");
}

TEST(Dcbgen, LargeInputsMatchTheByteAtATimeFormatting)
{
    // Lengths on and around powers of two, where buffers end, and one of
    // several megabytes that ends in a short line.
    const std::size_t counts[] = {4095, 4096, 65535, 65536, 65537, 131072 + 8, 262144 - 3, 5 * 1024 * 1024 + 3};
    for (std::size_t count : counts) {
        std::string bytes = random_bytes(count, static_cast<unsigned>(count));
        EXPECT_TRUE(convert(bytes) == reference_dcb(bytes)) << count << " bytes";
    }
}

TEST(Dcbgen, ReadsAPipeThatDeliversInPieces)
{
    // The writer pauses after an odd-sized first piece, so the first read
    // returns less than a line's worth of the rest.
    temp_folder folder;
    std::string bytes = random_bytes(300001, 7);
    write_file(folder.file("data.bin"), bytes);
    program_run run;
    run.program = "/bin/sh";
    run.arguments = {"-c",
                     "{ head -c 1001 data.bin; sleep 0.3; tail -c +1002 data.bin; } | \"$0\" /dev/stdin out.s",
                     dcbgen_path()};
    run.folder = folder.path();
    program_result result = run_program(run);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_file(folder.file("out.s")) == reference_dcb(bytes));
}

TEST(Dcbgen, ReplacesAnExistingOutputAndIgnoresExtraArguments)
{
    temp_folder folder;
    write_file(folder.file("data.bin"), "AB");
    write_file(folder.file("out.s"), std::string(1000, 'x'));
    program_result result = run_dcbgen(folder, {"data.bin", "out.s", "extra", "more"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(folder.file("out.s")), "\n\t DCB 0x41,0x42\n\t END\n");
    EXPECT_FALSE(file_exists(folder.file("extra")));
    EXPECT_FALSE(file_exists(folder.file("more")));
}

// After "--" every word is a file name, also one named like an option; a
// lone "-" is a file name anywhere.
TEST(Dcbgen, DoubleDashEndsTheOptions)
{
    temp_folder folder;
    write_file(folder.file("-h"), "AB");
    write_file(folder.file("-"), "C");
    program_result result = run_dcbgen(folder, {"--", "-h", "--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(folder.file("--version")), "\n\t DCB 0x41,0x42\n\t END\n");
    result = run_dcbgen(folder, {"-", "out.s"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(folder.file("out.s")), "\n\t DCB 0x43\n\t END\n");
}

// Each failure prints its ERROR line on standard error, followed by the
// file and the reason when a file failed, ends with status 1 (2 for too few
// files) and creates
// or changes no file in the folder (data.bin, old.s, sub/).
TEST(Dcbgen, FailuresReportAndTouchNoFile)
{
    struct {
        std::vector<std::string> arguments;
        std::string message;
        std::string failed_file;  // named on the reason line; empty: no such line
    } const cases[] = {
        {{}, "ERROR: no files specified\nTry 'dcbgen --help'.\n", ""},
        {{"data.bin"}, "ERROR: no files specified\nTry 'dcbgen --help'.\n", ""},
        {{"--", "data.bin"}, "ERROR: no files specified\nTry 'dcbgen --help'.\n", ""},
        {{"missing.bin", "out.s"}, "ERROR: opening input file missing.bin\n", "missing.bin"},
        {{"missing.bin", "old.s"}, "ERROR: opening input file missing.bin\n", "missing.bin"},
        {{"sub", "out.s"}, "ERROR: opening input file sub\n", "sub"},
        {{"data.bin", "nowhere/out.s"}, "ERROR: opening output file nowhere/out.s\n", "nowhere/out.s"},
        {{"data.bin", "sub"}, "ERROR: opening output file sub\n", "sub"},
        // Reading this process's memory from address 0 fails with an I/O error.
        {{"/proc/self/mem", "/dev/null"}, "ERROR: reading input file /proc/self/mem\n", "/proc/self/mem"},
        {{"data.bin", "/dev/full"}, "ERROR: writing output file /dev/full\n", "/dev/full"},
    };
    for (const auto& c : cases) {
        temp_folder folder;
        write_file(folder.file("data.bin"), "abc");
        write_file(folder.file("old.s"), "kept");
        std::filesystem::create_directory(folder.file("sub"));
        auto before = contents_of(folder);
        std::string shown = c.arguments.empty() ? "no arguments" : c.arguments[0] + " ...";

        program_result result = run_dcbgen(folder, c.arguments);
        // Too few files is a misused command line, as in the other programs.
        EXPECT_EQ(result.status, c.failed_file.empty() ? 2 : 1) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_EQ(result.err.substr(0, c.message.size()), c.message) << shown;
        const std::string reason = result.err.substr(std::min(c.message.size(), result.err.size()));
        if (c.failed_file.empty()) {
            EXPECT_EQ(reason, "") << shown;
        } else {
            EXPECT_TRUE(is_reason_line(reason, "dcbgen", c.failed_file)) << shown;
        }
        EXPECT_EQ(contents_of(folder), before) << shown;
    }
}

TEST(Dcbgen, AFullDiskAfterManyBlocksStillFails)
{
    temp_folder folder;
    write_file(folder.file("data.bin"), random_bytes(1 << 20, 3));
    program_result result = run_dcbgen(folder, {"data.bin", "/dev/full", "extra"});
    EXPECT_EQ(result.status, 1);
    const std::string message = "ERROR: writing output file /dev/full\n";
    EXPECT_EQ(result.err.substr(0, message.size()), message);
    EXPECT_TRUE(is_reason_line(result.err.substr(std::min(message.size(), result.err.size())), "dcbgen",
                               "/dev/full"));
}

}  // namespace
