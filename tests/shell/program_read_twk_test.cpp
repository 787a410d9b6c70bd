// Program and Read in twk as a user runs it on the emulated board: a file
// goes in, is listed, and comes back identical; a worn chip is reported.
#include "tests/store/image_writer_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sixteen blocks of 0x40000 bytes.
constexpr std::size_t board_size = 0x400000;

// Each test starts from an erased board file, every byte 0xFF. It runs twk as its own process in
// the temp folder, with MLOX640_BOARD naming that file.
class ProgramReadTwk : public testing::Test {
protected:
    void SetUp() override { write_file(board, std::string(board_size, '\xFF')); }

    program_result run_twk(const std::string& input, const std::string& faults = "")
    {
        program_run run;
        run.program = twk_path();
        run.input = input;
        run.folder = folder.path();
        run.environment = {{"MLOX640_BOARD", board}};
        // The fault variable is set only when a test asks for faults.
        if (!faults.empty())
            run.environment.push_back({"MLOX640_FAULTS", faults});
        return run_program(run);
    }
    // What twk printed from its first prompt on.
    static std::string after_start_up(const program_result& result)
    {
        const std::size_t prompt = result.out.find("TWK> ");
        // With no prompt at all, the whole output is returned, so a failure shows the start-up
        // text too.
        return prompt == std::string::npos ? result.out : result.out.substr(prompt);
    }

    temp_folder folder;
    std::string board = folder.file("board.bin");
};

TEST_F(ProgramReadTwk, FileGoesInIsListedAndComesBackIdentical)
{
    const std::string bytes = image_file_bytes(301);
    write_file(folder.file("demo.bin"), bytes);
    const program_result result = run_twk("Program 3 demo demo.bin noboot\nRead 3 back.bin\nList\n");
    EXPECT_EQ(result.status, 0);
    const std::string transcript = after_start_up(result);
    // Read prints nothing when it succeeds, so its prompt is followed at once by List's.
    const std::string program_and_read =
        "TWK> Writing demo.bin into flash block 0\n"
        "Deleting blocks ready to program:\n"
        "Deleting block 0 \n"
        "Calculating checksum\n"
        "Writing flash image header\n"
        "Image is non-executable AIF file\n"
        "The bootloader will copy this image to 8000 before executing it\n"
        "       Eprom is from 0x41000000 to 0x413fffff\n"
        "padding is 0 bytes\n"
        "Writing image file\n"
        "#\n"
        "Scanning Flash blocks for usage\n"
        "TWK> TWK> ";
    EXPECT_EQ(transcript.substr(0, program_and_read.size()), program_and_read);
    // Length 365 is the 301-byte file plus the 64-byte header, and map 0x1 is block 0.
    EXPECT_NE(transcript.find("Image 3 \"demo            \" Length 365 bytes, Map 0x00000001 Noboot\n"),
              std::string::npos)
        << transcript;
    EXPECT_EQ(transcript.find("Checksum error"), std::string::npos);
    EXPECT_EQ(read_file(folder.file("back.bin")), bytes);

    // The board file: the header's second word at flash offset 4 lies at
    // byte 36, the data from byte 64 on.
    const std::string flash = read_file(board);
    // Read little-endian, these bytes are the word 0x00AA5503, with image number 3 in the low
    // byte.
    EXPECT_EQ(flash.substr(36, 4), std::string("\x03\x55\xAA\x00", 4));
    EXPECT_EQ(flash.substr(64, bytes.size()), bytes);
}

TEST_F(ProgramReadTwk, ChipThatKeepsItsBytesFailsTheWriteAtOnce)
{
    // test_block + 100 bytes need more than one block, so the write goes past the first.
    write_file(folder.file("demo.bin"), image_file_bytes(test_block + 100));
    const program_result result = run_twk("Program 3 demo demo.bin\n", "lost-write=1@1");
    EXPECT_EQ(result.status, 1);
    const std::string transcript = after_start_up(result);
    // With the write fault set, the scan that follows the write reports a checksum error as its
    // very next line.
    EXPECT_NE(transcript.find("Scanning Flash blocks for usage\nChecksum error; image checksum is 0x"),
              std::string::npos)
        << transcript;
}

TEST_F(ProgramReadTwk, RefusedProgramLeavesTheBoardFileAsItWas)
{
    write_file(folder.file("short.bin"), "too short for AIF words");
    // The third argument gives the image a base address in the ROM range that does not match the
    // start of block 0.
    write_file(folder.file("linked.bin"), image_file_bytes(300, 0, 0x41000100));
    const program_result result =
        run_twk("Program 31 demo demo.bin\nProgram 3 demo short.bin\nProgram 3 demo linked.bin\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(after_start_up(result),
              "TWK> ERROR: invalid image number\n"
              "TWK> ERROR: reading file\n"
              "TWK> Image is non-executable AIF file\n"
              "ERROR: image base address is in ROM but does not match address of flash block\n"
              "       Image base address = 0x41000100\n"
              "       Expected start of image = 0x??0000c0\n"
              "TWK> ");
    // Comparing with == under EXPECT_TRUE keeps a failure from printing two 4 MiB strings.
    EXPECT_TRUE(read_file(board) == std::string(board_size, '\xFF'));
}

// A file Program refuses: the ERROR line on standard output as ever, and
// one line on standard error naming the file and why, as bmor does.
TEST_F(ProgramReadTwk, RefusedFilesAreNamedWithTheReason)
{
    write_file(folder.file("short.bin"), "abc");
    // 5,000,000 bytes exceed the whole flash of 16 * 0x40000 = 4,194,304 bytes.
    write_file(folder.file("huge.bin"), std::string(5000000, 'h'));
    // 300000 bytes plus the header need two blocks of 262144 bytes, but from block 15 only one
    // block remains.
    write_file(folder.file("two.bin"), image_file_bytes(300000));
    // 8 * 0x40000 - 64 bytes plus the header fill exactly eight blocks, so two such images take
    // all sixteen.
    write_file(folder.file("eight.bin"), image_file_bytes(8 * 0x40000 - 64));
    struct {
        std::string input;
        std::string error;
        std::string reason;
    } const cases[] = {
        {"Program 1 s short.bin\n", "ERROR: reading file", "twk: short.bin: shorter than 44 bytes\n"},
        {"Program 1 h huge.bin\n", "ERROR: no room for the image in flash",
         "twk: huge.bin: 5000000 bytes need more than 16 blocks with the image header; the flash has 16\n"},
        {"Program 1 t two.bin 15\n", "ERROR: no room for the image in flash",
         "twk: two.bin: 300000 bytes need 2 blocks with the image header, free and side by side from block 15\n"},
        // Eight two-block images leave no room for a ninth.
        {"Program 1 a eight.bin\nProgram 2 b eight.bin\nProgram 3 c two.bin\n",
         "ERROR: no room for the image in flash",
         "twk: two.bin: 300000 bytes need 2 blocks with the image header; 0 are free\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Every case starts from an erased board, whatever the case before it wrote.
        write_file(board, std::string(board_size, '\xFF'));
        const program_result result = run_twk(c.input);
        EXPECT_EQ(result.status, 1);
        // On standard output the ERROR line must be followed directly by the next prompt.
        EXPECT_NE(result.out.find("TWK> " + c.error + "\nTWK> "), std::string::npos) << result.out;
        // Standard error must hold the reason line and nothing else.
        EXPECT_EQ(result.err, c.reason);
    }
}

}  // namespace
