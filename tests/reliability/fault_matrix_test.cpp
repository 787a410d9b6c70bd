// Every fault of the emulated machine against every command that meets it,
// end to end: the exact output and exit status, and the board file byte for
// byte before and after. A command may change only the blocks it chose.
#include "tests/reliability/board_files.h"
#include "tests/support/reason_line.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

using namespace reliability;

namespace {

const std::string ask = "Do you really want to do this (y/N)? ";

// TestBlock's output for block 4 when the chips of lanes keep their bytes
// erased: the four first mismatches of the pattern (byte i holds i mod 255).
std::string test_block_4(uint8_t lanes)
{
    std::string text = ask + "deleting block 4\nWriting test pattern to block 4\nReading test pattern from block 4\n";
    if (lanes == 0)
        return text + "Flash test of block 4 worked\n";
    char line[128];
    for (uint32_t o = 0; o < 16; o += 4) {
        uint32_t want = 0, got = 0;
        for (uint32_t lane = 0; lane < 4; ++lane) {
            const uint32_t byte = (o + lane) % 255;
            want |= byte << (8 * lane);
            got |= ((lanes >> lane & 1) != 0 ? 0xFFu : byte) << (8 * lane);
        }
        std::snprintf(line, sizeof line,
                      "ERROR: test pattern does not match (offset = 0x%x)\n\tValue is 0x%08x, should be 0x%08x\n",
                      0x100000 + o, got, want);
        text += line;
    }
    return text;
}

const std::string copy_lines =
    "Image is non-executable AIF file\n"
    "The bootloader will copy this image to 8000 before executing it\n"
    "       Eprom is from 0x41000000 to 0x413fffff\n";
const std::string program_to_1 = "Writing new into flash block 1\nDeleting blocks ready to program:\nDeleting block 1 \n";
const std::string bmor_to_0 = "Writing n2 into flash block 0\nDeleting blocks ready to program:\n";

const std::string scanned = "Scanning Flash blocks for usage\n";

// The erase failure lines for the blocks of mask, in ascending order.
std::string erase_errors(uint32_t mask)
{
    std::string lines;
    for (int block = 0; block < 16; ++block)
        if (mask >> block & 1)
            lines += "ERROR: erasing flash block " + std::to_string(block) + "\n";
    return lines;
}

// How a command ends after its erases: healthy or failing chips are
// rescanned, chips that stopped answering are not.
enum class erases { done, failed, timed_out };

struct fault_case {
    std::string faults;
    std::string program;  // "twk" or "bmor"
    std::vector<std::string> arguments;
    std::string input;
    // twk: what the command prints between the first prompt and the last;
    // bmor: what follows the bring-up lines.
    std::string output;
    int status;
    uint32_t chosen;  // the blocks the command may change
    uint32_t erased;  // blocks that must read erased afterwards
    // The blocks that start erased hold one stray 0 byte (lane 0), so that
    // they have to be erased: a block that reads erased is not erased again.
    bool leftovers = false;
    // Standard error when no file's reason line is due: empty, or the line
    // of a bring-up that stopped.
    std::string err = "";
};

fault_case with_leftovers(fault_case c, uint32_t erased)
{
    c.leftovers = true;
    c.erased = erased;
    return c;
}

// The commands, each with what it does on healthy chips except for the
// fault's effect, which the case gives. twk ends with status 1 after a
// session in which a command printed a failure.
fault_case test_block(const std::string& faults, uint8_t lost_lanes, erases erase = erases::done)
{
    const std::string output = erase == erases::done ? test_block_4(lost_lanes)
                                                     : ask + "deleting block 4\n" + erase_errors(1u << 4);
    const int status = lost_lanes != 0 || erase != erases::done ? 1 : 0;
    return {faults, "twk", {}, "TestBlock 4\ny\n", output, status, 1u << 4, 0};
}
fault_case delete_image(const std::string& faults, uint32_t erased, erases erase = erases::done)
{
    const std::string output = ask + "Deleting flash blocks: 2 3 \n" +
                               (erase == erases::done ? "" : erase_errors(0x000C)) +
                               (erase == erases::timed_out ? "" : scanned);
    return {faults, "twk", {}, "Delete 2\ny\n", output, erase == erases::done ? 0 : 1, 0x000C, erased};
}
fault_case delete_block(const std::string& faults, uint32_t erased, erases erase = erases::done)
{
    const std::string output = ask + "Delete flash block 5\n" + (erase == erases::done ? "" : erase_errors(1u << 5)) +
                               (erase == erases::timed_out ? "" : scanned);
    return {faults, "twk", {}, "DeleteBlock 5\ny\n", output, erase == erases::done ? 0 : 1, 1u << 5, erased};
}
fault_case delete_all(const std::string& faults, uint32_t erased, erases erase = erases::done)
{
    const std::string output = ask + "Deleting flash blocks: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \n" +
                               (erase == erases::done ? "" : erase_errors(0xFFFE));
    return {faults, "twk", {}, "DeleteAll\ny\n", output, erase == erases::done ? 0 : 1, 0xFFFE, erased};
}
fault_case program(const std::string& faults, const std::string& after_erase)
{
    // Each fault makes the write fail: after_erase ends in its failure.
    return {faults, "twk", {}, "Program 9 nine new\n", program_to_1 + after_erase, 1, 1u << 1, 0};
}
fault_case bmor(const std::string& faults, const std::string& after_erase)
{
    return {faults, "bmor", {"n2", "new"}, "", bmor_to_0 + after_erase, 1, 1u << 0, 0};
}

const std::string header_at(uint32_t offset)
{
    char line[96];
    std::snprintf(line, sizeof line, "ERROR: writing flash header at offset 0x%x (%u)\n", offset, offset);
    return "Calculating checksum\nWriting flash image header\n" + copy_lines + line;
}
const std::string written_data =
    "Calculating checksum\nWriting flash image header\n" + copy_lines + "padding is 0 bytes\nWriting image file\n";

std::vector<fault_case> flash_fault_cases()
{
    std::vector<fault_case> cases;
    // A program error in one lane or in all four: programming stops at the
    // header's first word; erasing is not affected.
    for (const std::string f : {"program-error=1", "program-error=F"}) {
        const uint8_t lanes = f == "program-error=1" ? 0x1 : 0xF;
        cases.push_back(test_block(f, lanes));
        cases.push_back(delete_image(f, 0x000C));
        cases.push_back(delete_block(f, 1u << 5));
        cases.push_back(delete_all(f, 0xFFFE));
        cases.push_back(program(f, header_at(0x40000)));
        cases.push_back(bmor(f, header_at(0)));
    }
    // An erase error in one lane or in all four: the erase fails, its
    // block keeps the lane's bytes; the writers stop with a message.
    // Every command reports each block whose erase failed.
    for (const std::string f : {"erase-error=2", "erase-error=F"}) {
        cases.push_back(test_block(f, 0, erases::failed));
        cases.push_back(delete_image(f, 0, erases::failed));
        cases.push_back(delete_block(f, 0, erases::failed));
        // With lane 0 working, the stray bytes go.
        cases.push_back(with_leftovers(delete_all(f, 0xFE02, erases::failed), f == "erase-error=2" ? 0xFF92 : 0));
        cases.push_back(with_leftovers(program(f, "ERROR: erasing flash block 1\n"), 0));
        // Blocks 1, 4 and 7 to 15 read erased already: they are not erased,
        // so only the blocks with data report the fault.
        fault_case skipped = delete_all(f, 0xFF92, erases::failed);
        skipped.output = ask + "Deleting flash blocks: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \n" + erase_errors(0x006C);
        cases.push_back(skipped);
        cases.push_back(bmor(f, "ERROR: erasing flash block 0\n"));
    }
    // Chips that report success and keep their bytes: the writers' verify
    // catches what the chips hide.
    for (const std::string f : {"lost-write=4", "lost-write=F"}) {
        const uint8_t lanes = f == "lost-write=4" ? 0x4 : 0xF;
        cases.push_back(test_block(f, lanes));
        cases.push_back(delete_image(f, 0x000C));
        cases.push_back(delete_block(f, 1u << 5));
        cases.push_back(delete_all(f, 0xFFFE));
        cases.push_back(program(f, written_data + "##########\nScanning Flash blocks for usage\n"
                                                  "ERROR: image 9 is not in flash after writing\n"));
        cases.push_back(bmor(f, written_data + (lanes == 0x4 ? "Checksum error; image checksum is 0x847a0000, should be 0\n"
                                                             : "Checksum error; image checksum is 0xfffffd02, should be 0\n")));
    }
    // Chips that never get ready: the first poll runs out, the lanes that
    // work still do their part of that one operation, and the chips get no
    // further command: the blocks after it fail at once, and nothing is
    // rescanned from chips that would read as status values.
    for (const std::string f : {"stuck=1", "stuck=F"}) {
        cases.push_back(test_block(f, 0, erases::timed_out));
        cases.push_back(delete_image(f, 0, erases::timed_out));
        cases.push_back(delete_block(f, 0, erases::timed_out));
        cases.push_back(with_leftovers(delete_all(f, 0, erases::timed_out), 0));
        cases.push_back(with_leftovers(program(f, "ERROR: erasing flash block 1\n"), 0));
        cases.push_back(bmor(f, "ERROR: erasing flash block 0\n"));
    }
    // After the poll that ran out, every command that would read, program
    // or erase the flash says so and does nothing, and asks nothing.
    for (const std::string f : {"stuck=1", "stuck=F"}) {
        std::string refused;
        for (int command = 0; command < 8; ++command)
            refused += "TWK> ERROR: the flash is not responding\n";
        cases.push_back({f, "twk", {},
                         "DeleteBlock 5\ny\nList\nListBlocks\nProgram 9 nine new\nDelete 2\nDeleteBlock 4\n"
                         "DeleteAll\nTestBlock 4\nRead 2 out\n",
                         ask + "Delete flash block 5\n" + erase_errors(1u << 5) + refused, 1, 1u << 5, 0});
    }
    // Faults in one block only: what comes before that block is done, what
    // comes after it is not touched.
    cases.push_back({"program-error=1@1", "bmor", {"n2", "new", "n2"}, "",
                     bmor_to_0 + written_data + "Writing new into flash block 1\nDeleting blocks ready to program:\n" +
                         header_at(0x40000),
                     1, 0x3, 0});
    cases.push_back({"erase-error=F@3", "twk", {}, "Delete 2\ny\n",
                     ask + "Deleting flash blocks: 2 3 \n" + erase_errors(1u << 3) + scanned, 1, 0x000C, 1u << 2});
    cases.push_back(with_leftovers({"erase-error=F@4", "twk", {}, "Program 9 nine big\n",
                                    "Writing big into flash: blocks 1 4 \nDeleting blocks ready to program:\n"
                                    "Deleting block 1 \nDeleting block 4 \nERROR: erasing flash block 4\n",
                                    1, 0x12, 0},
                                   1u << 1));
    return cases;
}

std::size_t cases_run = 0;
std::size_t bytes_outside = 0;

void run_case(const fault_case& c, const std::string& expected_output)
{
    temp_folder folder;
    std::string before = start_board();
    for (int block = 0; block < 16 && c.leftovers; ++block) {
        if (block_is_erased(before, block))
            before[static_cast<std::size_t>(block) * block_bytes + 0x2000] = '\0';
    }
    write_file(folder.file("board.flash"), before);
    write_file(folder.file("new"), copied_image_file(5000, 9));
    write_file(folder.file("n2"), copied_image_file(3000, 11));
    write_file(folder.file("big"), copied_image_file(300000, 13));

    const program_result result = run_on_board(folder, c.program, c.arguments, c.input, c.faults);
    const std::string after = read_file(folder.file("board.flash"));
    ++cases_run;

    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, expected_output);
    // The file whose write failed, the last one bmor began, has its reason
    // line; a failed bring-up began none.
    const std::size_t into = expected_output.rfind(" into flash block ");
    if (c.program == "bmor" && c.status != 0 && into != std::string::npos) {
        const std::size_t line = expected_output.rfind('\n', into) + 1;
        const std::string file = expected_output.substr(line + 8, into - line - 8);
        EXPECT_TRUE(is_reason_line(result.err, "bmor", file));
    } else {
        EXPECT_EQ(result.err, c.err);
    }
    ASSERT_EQ(after.size(), before.size());
    const std::size_t outside = bytes_changed_outside(before, after, c.chosen);
    bytes_outside += outside;
    EXPECT_EQ(outside, 0u);
    for (int block = 0; block < 16; ++block) {
        if ((c.erased >> block & 1) != 0) {
            EXPECT_TRUE(block_is_erased(after, block)) << "block " << block;
        }
    }
}

// One test per case, so that the cases can be spread over several
// processes (GoogleTest's shards, as ctest runs them).
void PrintTo(const fault_case& c, std::ostream* out)
{
    *out << c.faults << " against " << c.program << " " << c.input << (c.arguments.empty() ? "" : c.arguments[0]);
}

class FlashFault : public ::testing::TestWithParam<fault_case> {
protected:
    static void TearDownTestSuite()
    {
        std::cout << "fault matrix: " << cases_run << " cases so far, " << bytes_outside
                  << " bytes changed outside the chosen blocks\n";
    }
};

TEST_P(FlashFault, AgainstTheCommandThatMeetsIt)
{
    const fault_case& c = GetParam();
    const std::string expected = c.program == "bmor"
                                     ? bmor_banner + bring_up_lines + c.output
                                     : twk_banner + bring_up_lines + first_scan + "TWK> " + c.output + "TWK> ";
    run_case(c, expected);
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, FlashFault, ::testing::ValuesIn(flash_fault_cases()));

// Bring-up faults end both programs before they touch the flash: nothing
// typed runs and no file is written.
TEST(FaultMatrix, BringUpFaultsEndTwkAndBmorBeforeTheFlash)
{
    const std::string found =
        "PCI Config Mechanism: #1, BIOS version: 2.16\n"
        "Searching for Quorvex QV4417 device\r"
        "Found Quorvex QV4417 device on bus:0, slot:12\n";
    const std::string mapped = found +
                               "scanning region 0xB0000000\r"
                               "Expansion ROM BAR mapped to physical memory at 0xB0000000\n";
    std::string everywhere, every_scan;
    for (uint32_t region = 0xB0000000; region < 0xF0000000; region += 0x1000000) {
        char text[64];
        std::snprintf(text, sizeof text, "%soccupied=%X", everywhere.empty() ? "" : ",", region);
        everywhere += text;
        std::snprintf(text, sizeof text, "scanning region 0x%08X\r", region);
        every_scan += text;
    }
    struct {
        std::string faults;
        std::string output;  // after the banner
        std::string reason;  // on standard error, before the faults' hint
    } const cases[] = {
        {"no-pci-bios", "\nouch ! PCI BIOS not detected !\n", "no PCI BIOS detected"},
        {"pci-mechanism=0", "ouch ! problem with Config Mechanism detection !\n",
         "the PCI BIOS reports no configuration mechanism"},
        {"no-bridge",
         "PCI Config Mechanism: #1, BIOS version: 2.16\nSearching for Quorvex QV4417 device\r"
         "unable to locate any Quorvex QV4417 devices\n",
         "no QV4417 bridge found"},
        {"config-read-refused",
         "PCI Config Mechanism: #1, BIOS version: 2.16\nSearching for Quorvex QV4417 device\r"
         "Unable to access bus 0, slot 12, reg 16\n",
         "the PCI BIOS refused an access to the bridge's configuration register 16"},
        {"config-write-refused", mapped + "Unable to access bus 0, slot 12, reg 48\n",
         "the PCI BIOS refused an access to the bridge's configuration register 48"},
        {"rom-map-refused", found + "scanning region 0xB0000000\rouch ! unable to allocate DPMI memory to map ROM\n",
         "the 16 MB window at 0xB0000000 could not be mapped"},
        {"csr-map-refused", mapped + "ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n",
         "the bridge's registers at 0xFEBF0000 could not be mapped"},
        {everywhere, found + every_scan + "ouch ! unable to locate available memory for ROM\n",
         "no free 16 MB region for the window from 0xB0000000 below 0xF0000000"},
    };
    for (const auto& c : cases) {
        for (const std::string program : {"twk", "bmor"}) {
            SCOPED_TRACE(program + " with " + c.faults.substr(0, 40));
            fault_case run{c.faults, program, {}, "", "", 1, 0, 0};
            run.err = program + ": " + c.reason + "; the emulated machine has MLOX640_FAULTS=" + c.faults + "\n";
            if (program == "bmor")
                run.arguments = {"n2", "new"};
            else
                run.input = "DeleteAll\ny\nProgram 9 nine new\n";
            run_case(run, (program == "bmor" ? bmor_banner : twk_banner) + c.output);
        }
    }
    std::cout << "fault matrix: " << cases_run << " cases so far, " << bytes_outside
              << " bytes changed outside the chosen blocks\n";
}

}  // namespace
