// bmor as a script runs it: which files go into which blocks under which
// names, what the board file holds afterwards, and the exit statuses.
#include "tests/support/console_text.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string& banner = console_text::bmor_banner;
const std::string& bring_up_lines = console_text::bring_up_lines;

// Sixteen blocks of block_bytes fill the flash: 16 × 0x40000 = 0x400000, the 4194304 bytes of the
// board file.
constexpr size_t flash_size = 0x400000;
constexpr size_t block_bytes = 0x40000;

// Assembles the little-endian word at byte offset at. Each byte is cast to uint8_t first so that a
// char with its top bit set does not sign-extend into the upper bytes; bytes 00 00 A0 E1 give
// 0xE1A00000.
uint32_t word_at(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// The flash by flash offset: the board file holds it by physical offset,
// where the first 64 bytes have their 32-byte halves exchanged.
std::string flash_from_board(const std::string& board)
{
    std::string flash = board;
    // The guard at + 32 < board.size() lets a string shorter than 64 bytes through: only its first
    // size - 32 bytes are exchanged, and one of 32 bytes or fewer comes back unchanged.
    for (size_t at = 0; at < 32 && at + 32 < board.size(); ++at)
        std::swap(flash[at], flash[at + 32]);
    return flash;
}

// Exchanging the two halves twice restores them, so the same function converts in either
// direction.
std::string board_from_flash(const std::string& flash) { return flash_from_board(flash); }

// File bytes that classify as a non-executable image copied by the boot
// loader (entry offset 0, Image base 0x8000), then a pattern seeded by seed.
std::string image_file(size_t length, uint8_t seed)
{
    // Callers pass at least 44 bytes, since offsets up to 0x2B are written below without a length
    // check.
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    for (size_t at : {0x0Cu, 0x28u})
        for (size_t i = 0; i < 4; ++i)
            bytes[at + i] = 0;
    // Set after the zeroing, so the word at 0x28 reads 0x00008000 in little-endian order.
    bytes[0x29] = static_cast<char>(0x80);
    return bytes;
}

// What one block is expected to hold: number goes to header byte 4 and data follows the 64-byte
// header.
struct written_image {
    uint8_t number;
    std::string name;  // the 16-byte field
    std::string data;
};

// Checks that block holds exactly image: header fields, data, 0xFF behind
// it to the end of the block, and words that sum to zero.
void expect_block_holds(const std::string& flash, int block, const written_image& image)
{
    SCOPED_TRACE(testing::Message() << "block " << block);
    // Block 3 starts at 3 × 0x40000 = 0xC0000 in flash offsets, which is why callers pass the
    // already converted flash.
    const size_t start = static_cast<size_t>(block) * block_bytes;
    EXPECT_EQ(static_cast<uint8_t>(flash[start + 4]), image.number);
    EXPECT_EQ(flash.substr(start + 5, 3), std::string("\x55\xAA\x00", 3));
    // The map word has one bit per block, and a one-block image sets only its own: block 3 gives
    // 0x8.
    EXPECT_EQ(word_at(flash, start + 8), 1u << block);
    // The recorded length counts the 64-byte header, so a 1000-byte file records 1064.
    EXPECT_EQ(word_at(flash, start + 16), image.data.size() + 64);
    EXPECT_EQ(flash.substr(start + 20, 16), image.name);
    EXPECT_EQ(word_at(flash, start + 36), 0u);
    EXPECT_EQ(word_at(flash, start), 0xE1A00000u);
    EXPECT_EQ(flash.substr(start + 64, image.data.size()), image.data);
    const size_t end = start + 64 + image.data.size();
    // Everything behind the data must still be erased, which also proves that an older, longer
    // image in the block was erased first.
    EXPECT_EQ(flash.substr(end, start + block_bytes - end),
              std::string(start + block_bytes - end, '\xFF'));
    // The sum wraps in uint32_t, so the header must carry whatever value brings it back to zero.
    uint32_t sum = 0;
    // When the data length is not a multiple of four, the last word takes erased bytes from behind
    // the data. With 0x3001 data bytes, the last word read holds one data byte and three 0xFF
    // bytes.
    for (size_t at = start; at < end; at += 4)
        sum += word_at(flash, at);
    EXPECT_EQ(sum, 0u);
}

// Cuts the name to 16 characters and pads it with spaces, as in the header field: "boot" becomes
// "boot" followed by 12 spaces.
std::string name_field(const std::string& name)
{
    std::string field = name.substr(0, 16);
    field.resize(16, ' ');
    return field;
}

// Each test gets a fresh temp folder. work is bmor's current folder, and board is the emulated
// flash file, which starts fully erased.
class Bmor : public ::testing::Test {
protected:
    temp_folder folder;
    // folder is declared first, so it is constructed before these initializers call folder.file.
    std::string work = folder.file("work");
    std::string board = folder.file("board.bin");

    void SetUp() override
    {
        // put writes only directly under work; tests that name subfolders must create them
        // themselves.
        mkdir(work.c_str(), 0755);
        // An all-0xFF file reads the same at board and flash offsets, so no conversion is needed
        // here.
        write_file(board, std::string(flash_size, '\xFF'));
    }

    void put(const std::string& relative, const std::string& bytes)
    {
        write_file(work + "/" + relative, bytes);
    }

    program_result run_bmor(const std::vector<std::string>& arguments,
                            const std::string& faults = "")
    {
        program_run run;
        run.program = bmor_path();
        run.arguments = arguments;
        run.folder = work;
        run.environment = {{"MLOX640_BOARD", board}};
        // An empty faults string adds no MLOX640_FAULTS variable at all, rather than an empty one.
        if (!faults.empty())
            run.environment.push_back({"MLOX640_FAULTS", faults});
        return run_program(run);
    }

    // Converted to flash offsets so that block 0's header can be read from offset 0.
    std::string flash() { return flash_from_board(read_file(board)); }
};

TEST_F(Bmor, NoArgumentsBringsUpWritesNothingAndSucceeds)
{
    // A lone "--" ends the options and leaves no file, so it must behave exactly like no
    // arguments.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--"}}) {
        SCOPED_TRACE(arguments.size());
        program_result result = run_bmor(arguments);
        EXPECT_EQ(result.out, banner + bring_up_lines);
        EXPECT_EQ(result.err, "bmor: no files given, nothing written\nTry 'bmor --help'.\n");
        EXPECT_EQ(result.status, 0);
        // The raw board file is compared byte for byte: nothing at all was programmed.
        EXPECT_EQ(read_file(board), std::string(flash_size, '\xFF'));
    }
}

// After "--" every word is a file, also one named like an option; before
// it a lone "-" is a file too.
TEST_F(Bmor, DoubleDashEndsTheOptions)
{
    const std::string save = image_file(300, 3);
    const std::string help = image_file(400, 4);
    const std::string dash = image_file(500, 5);
    put("--save", save);
    put("-h", help);
    put("-", dash);
    // "-" comes before "--" and is taken as a file, so it gets block 0; the two option-like names
    // after "--" get blocks 1 and 2.
    program_result result = run_bmor({"-", "--", "--save", "-h"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("Writing --save into flash block 1\n"), std::string::npos) << result.out;
    const std::string now = flash();
    expect_block_holds(now, 0, {0, name_field("-"), dash});
    expect_block_holds(now, 1, {1, name_field("--save"), save});
    expect_block_holds(now, 2, {2, name_field("-h"), help});
    // Blocks 3 to 15 remain erased: each file takes exactly one block, in argument order.
    EXPECT_EQ(now.substr(3 * block_bytes), std::string(flash_size - 3 * block_bytes, '\xFF'));
}

TEST_F(Bmor, TwoFilesBecomeImages0And1InBlocks0And1)
{
    const std::string a = image_file(1000, 1);
    const std::string b = image_file(0x3001, 2);  // not a whole number of words
    put("a.aif", a);
    put("b.bin", b);
    program_result result = run_bmor({"a.aif", "b.bin"});
    EXPECT_EQ(result.status, 0);
    // The banner and bring-up lines come before any progress line.
    EXPECT_EQ(result.out.substr(0, banner.size() + bring_up_lines.size()), banner + bring_up_lines);
    EXPECT_NE(result.out.find("Writing a.aif into flash block 0\n"), std::string::npos);
    EXPECT_NE(result.out.find("Writing b.bin into flash block 1\n"), std::string::npos);
    const std::string now = flash();
    expect_block_holds(now, 0, {0, name_field("a"), a});
    expect_block_holds(now, 1, {1, name_field("b"), b});
    // Blocks 2 to 15 stay erased.
    EXPECT_EQ(now.substr(2 * block_bytes), std::string(flash_size - 2 * block_bytes, '\xFF'));
}

TEST_F(Bmor, ImageNameIsTheArgumentUpToItsFirstDot)
{
    // These folders let the slash-separated arguments open real files. Each backslash argument is
    // one file directly in work.
    mkdir((work + "/images").c_str(), 0755);
    mkdir((work + "/old.v2").c_str(), 0755);
    mkdir((work + "/firmware").c_str(), 0755);
    mkdir((work + "/firmware/release").c_str(), 0755);
    struct naming_case {
        std::string argument;  // a file under work, or ../ for the temp folder
        std::string name;
    };
    // Backslashes and drive letters are ordinary characters of a file name here.
    const naming_case cases[] = {
        {"C:\\IMAGES\\BOOT.AIF", "C:\\IMAGES\\BOOT"},
        {"..\\BOOT.AIF", ""},
        {"OLD.V2\\BOOT.AIF", "OLD"},
        {"boot", "boot"},
        {"C:\\FIRMWARE\\RELEASE\\BOOT.AIF", "C:\\FIRMWARE\\RELE"},
        {"images/boot.aif", "images/boot"},
        {"../boot.aif", ""},
        {"old.v2/boot.aif", "old"},
        {"firmware/release/boot.aif", "firmware/release"},
        {"./boot", ""},
    };
    std::vector<std::string> arguments;
    std::vector<std::string> contents;
    for (const naming_case& c : cases) {
        // Case i gets 64 + i bytes seeded with i, so every block's expected contents differ.
        std::string bytes = image_file(64 + arguments.size(), static_cast<uint8_t>(arguments.size()));
        // Arguments starting with "../" name files in the temp folder one level above work;
        // substr(3) drops that prefix. "./boot" gets no file of its own and opens the one written
        // for "boot".
        if (c.argument.rfind("../", 0) == 0)
            write_file(folder.file(c.argument.substr(3)), bytes);
        else if (c.argument != "./boot")
            put(c.argument, bytes);
        arguments.push_back(c.argument);
        contents.push_back(bytes);
    }
    contents.back() = contents[3];  // ./boot is the same file as boot

    program_result result = run_bmor(arguments);
    EXPECT_EQ(result.status, 0);
    const std::string now = flash();
    // Case i is written as image number i into block i.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].argument);
        // The progress line shows the whole argument.
        EXPECT_NE(result.out.find("Writing " + cases[i].argument + " into flash block " +
                                  std::to_string(i) + "\n"),
                  std::string::npos);
        expect_block_holds(now, static_cast<int>(i),
                           {static_cast<uint8_t>(i), name_field(cases[i].name), contents[i]});
    }
}

TEST_F(Bmor, TheSameFileTwiceGivesTwoImagesWithOneName)
{
    const std::string boot = image_file(300, 9);
    put("boot.aif", boot);
    // Naming one file twice still gives two images, numbers 0 and 1, in consecutive blocks.
    program_result result = run_bmor({"boot.aif", "boot.aif"});
    EXPECT_EQ(result.status, 0);
    const std::string now = flash();
    expect_block_holds(now, 0, {0, name_field("boot"), boot});
    expect_block_holds(now, 1, {1, name_field("boot"), boot});
}

TEST_F(Bmor, AFileReplacesWhatItsBlockHeldBefore)
{
    const std::string old_image = image_file(0x8000, 3);
    const std::string new_image = image_file(100, 4);
    put("old.bin", old_image);
    put("new.bin", new_image);
    // Fills blocks 0 and 1 with a 0x8000-byte image, so the new 100-byte image lands on programmed
    // bits and block 0 has to be erased first.
    ASSERT_EQ(run_bmor({"old.bin", "old.bin"}).status, 0);
    const std::string before = flash();

    program_result result = run_bmor({"new.bin"});
    EXPECT_EQ(result.status, 0);
    const std::string now = flash();
    expect_block_holds(now, 0, {0, name_field("new"), new_image});
    // The block that no argument names keeps its image.
    EXPECT_EQ(now.substr(block_bytes), before.substr(block_bytes));
}

TEST_F(Bmor, AFileThatIsNotWrittenStopsTheRunWithStatus1)
{
    const std::string good = image_file(500, 5);
    put("good.aif", good);
    put("third.aif", image_file(500, 6));
    // 43 bytes is one short of aif_header_size.
    put("short.aif", std::string(43, 'x'));
    // block_bytes - 63 = 262081 is one byte more than the 262080 that fit beside the header.
    put("huge.aif", image_file(block_bytes - 63, 7));
    // Linked to run in place at block 2's code, but named second: block 1.
    std::string mislinked = image_file(500, 8);
    // These four bytes make the word at 0x28 read 0x410800C0 in little-endian order, the address
    // the reason line names.
    mislinked[0x28] = static_cast<char>(0xC0);
    mislinked[0x29] = 0x00;
    mislinked[0x2A] = 0x08;
    mislinked[0x2B] = 0x41;
    put("mislinked.aif", mislinked);
    // Block 1 and block 2 hold something before, that must stay.
    std::string before = flash_from_board(read_file(board));
    // The at × 13 pattern is neither erased nor an image, so any erase or programming of blocks 1
    // and 2 would show. It is written back through board_from_flash at 298.
    for (size_t at = block_bytes; at < 3 * block_bytes; ++at)
        before[at] = static_cast<char>(at * 13);
    write_file(board, board_from_flash(before));

    struct stop_case {
        std::string second;
        std::string faults;
        std::string message;
        std::string reason;  // the reason line after "bmor: FILE: "
    };
    const stop_case cases[] = {
        {"missing.aif", "", "ERROR: failed to open file\n", "No such file or directory\n"},
        {"short.aif", "", "ERROR: reading file\n", "shorter than 44 bytes\n"},
        // The largest file that fits is a block less the 64-byte header.
        {"huge.aif", "", "ERROR: image occupies more than one flash block\n",
         "262081 bytes; at most 262080 fit one block beside the image header\n"},
        {"mislinked.aif", "", "       Expected start of image = 0x??0400c0\n",
         "linked to run in flash at 0x410800c0, where the code of block 1 does not start\n"},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.second);
        // The board is reset for each case because good.aif is programmed into block 0 on every
        // run.
        write_file(board, board_from_flash(before));
        program_result result = run_bmor({"good.aif", c.second, "third.aif"}, c.faults);
        EXPECT_EQ(result.status, 1);
        ASSERT_GE(result.out.size(), c.message.size());
        // The message is the last text on standard output.
        EXPECT_EQ(result.out.substr(result.out.size() - c.message.size()), c.message);
        EXPECT_EQ(result.err, "bmor: " + c.second + ": " + c.reason);
        // The run stops at the failing second file, so third.aif is never mentioned.
        EXPECT_EQ(result.out.find("third.aif"), std::string::npos);
        const std::string now = flash();
        expect_block_holds(now, 0, {0, name_field("good"), good});
        // Block 1, where the failing file was headed, and block 2 both keep the pattern.
        EXPECT_EQ(now.substr(block_bytes), before.substr(block_bytes));
    }
}

TEST_F(Bmor, AFlashThatFailsToEraseOrProgramMakesTheStatus1)
{
    const std::string good = image_file(500, 5);
    put("good.aif", good);
    struct fault_case {
        std::string faults;
        int failing_block;
        // Without a used block 0, the erased block needs no erase, and an erase fault would never
        // be hit.
        bool block_0_used = false;  // so that it has to be erased
        std::string reason = "";    // the reason line after "bmor: good.aif: "
    };
    const fault_case cases[] = {
        {"program-error=f", 0, false, "not written: the image header could not be programmed into flash block 0\n"},
        {"erase-error=f", 0, true, "not written: flash block 0 could not be erased\n"},
        {"stuck=1", 0, false, "not written: the image header could not be programmed into flash block 0\n"},
        // The data does not read back: caught after writing.
        {"lost-write=1@1", 1, false, "flash block 1 does not read back as written\n"},
        {"program-error=4@1", 1, false, "not written: the image header could not be programmed into flash block 1\n"},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.faults);
        std::string start(flash_size, '\xFF');
        if (c.block_0_used)
            start[1000] = '\x7F';
        write_file(board, start);
        program_result result = run_bmor({"good.aif", "good.aif", "good.aif"}, c.faults);
        EXPECT_EQ(result.status, 1);
        // The progress line for the failing block is printed, but none for the block after it.
        EXPECT_NE(result.out.find("into flash block " + std::to_string(c.failing_block)),
                  std::string::npos);
        EXPECT_EQ(result.out.find("into flash block " + std::to_string(c.failing_block + 1)),
                  std::string::npos);
        EXPECT_EQ(result.err, "bmor: good.aif: " + c.reason);
        const std::string now = flash();
        // Block 0 is checked only when the failure comes later; otherwise its contents depend on
        // the fault.
        if (c.failing_block > 0)
            expect_block_holds(now, 0, {0, name_field("good"), good});
        // With failures only in blocks 0 and 1, nothing ever reaches block 2 or beyond.
        EXPECT_EQ(now.substr(2 * block_bytes), std::string(flash_size - 2 * block_bytes, '\xFF'));
    }
}

TEST_F(Bmor, MoreThan16FilesAreRefusedBeforeTheBoardIsTouched)
{
    put("a.bin", image_file(100, 1));
    // Sixteen copies fill every block, so a 17th would have nowhere to go.
    program_result sixteen = run_bmor(std::vector<std::string>(16, "a.bin"));
    EXPECT_EQ(sixteen.status, 0);
    const std::string full = read_file(board);

    // With every region occupied, bring-up would fail: the refusal comes first.
    std::string occupied;
    // 0xB0000000 to 0xEF000000 in steps of 0x1000000 gives 64 entries, joined by commas. Each
    // entry is at most 18 characters, which fits in word[24].
    for (uint32_t region = 0xB0000000; region < 0xF0000000; region += 0x1000000) {
        char word[24];
        std::snprintf(word, sizeof word, "%soccupied=%08X", occupied.empty() ? "" : ",", region);
        occupied += word;
    }
    // Both runs produce exactly the banner and the refusal with no bring-up lines, so the count is
    // checked before bring-up is even tried.
    for (const std::string& faults : {std::string(), occupied}) {
        program_result result = run_bmor(std::vector<std::string>(17, "a.bin"), faults);
        EXPECT_EQ(result.out,
                  banner + "ERROR: the flash has 16 blocks, so at most 16 files can be written\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(read_file(board), full);
    }
}

TEST_F(Bmor, AWholeLayoutIsListedIntactByTwk)
{
    std::vector<std::string> arguments;
    std::string listing = "TWK> Listing images in Flash\n";
    for (int block = 0; block < 16; ++block) {
        // Lengths of every remainder mod 4, up to the largest that fits a block.
        size_t length = block == 15 ? block_bytes - 64 : 44 + 997 * static_cast<size_t>(block);
        std::string name = "image" + std::to_string(block) + ".bin";
        put(name, image_file(length, static_cast<uint8_t>(block)));
        arguments.push_back(name);
        char line[120];
        // %-16s pads the name as the header field does, the length includes the 64-byte header,
        // and the map has only the block's own bit.
        std::snprintf(line, sizeof line, "Image %d \"%-16s\" Length %zu bytes, Map 0x%08x\n", block,
                      ("image" + std::to_string(block)).c_str(), length + 64, 1u << block);
        listing += line;
    }
    program_result written = run_bmor(arguments);
    ASSERT_EQ(written.status, 0);

    program_run run;
    run.program = twk_path();
    // twk reads its commands from standard input and lists the images on the same board file.
    run.input = "list\n";
    run.folder = work;
    run.environment = {{"MLOX640_BOARD", board}};
    program_result listed = run_program(run);
    EXPECT_EQ(listed.status, 0);
    const std::string start = "Scanning Flash blocks for usage\n";
    // Only the text after the scan line is compared, up to the next "TWK> " prompt.
    size_t after_scan = listed.out.find(start);
    ASSERT_NE(after_scan, std::string::npos);
    EXPECT_EQ(listed.out.substr(after_scan + start.size()), listing + "TWK> ");
}

}  // namespace
