// twk as a user runs it: banner, bring-up, the first scan and the prompt,
// and every way bring-up on the emulated machine can end the program.
#include "tests/support/console_text.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace console_text;
const std::string& banner = twk_banner;
const std::string up_to_found = mechanism_line + searching_line + found_line;
const std::string scan_line = "Scanning Flash blocks for usage\n";

// 16 blocks of 0x40000 bytes, matching the bring-up line "16 blocks of size 0x40000", make
// 0x400000 bytes (4 MiB), the size of the emulated board file.
constexpr size_t flash_size = 0x400000;

class TwkStartUp : public ::testing::Test {
protected:
    temp_folder folder;
    // This is declared after folder on purpose, since members are initialised in declaration order
    // and the path needs the folder to exist already.
    std::string board = folder.file("board.bin");

    // Every test starts on a fully erased board, all bytes 0xFF, written before the test body
    // runs.
    void SetUp() override { write_file(board, std::string(flash_size, '\xFF')); }

    // Runs the built twk in the test's folder on this fixture's board; input goes to standard
    // input, and arguments are passed as command-line words.
    program_result run_twk(const std::string& input, const std::string& faults = "",
                           const std::vector<std::string>& arguments = {})
    {
        program_run run;
        run.program = twk_path();
        run.arguments = arguments;
        run.input = input;
        run.folder = folder.path();
        run.environment = {{"MLOX640_BOARD", board}};
        // With no faults, MLOX640_FAULTS is left unset rather than set to an empty value.
        if (!faults.empty())
            run.environment.push_back({"MLOX640_FAULTS", faults});
        return run_program(run);
    }
};

TEST_F(TwkStartUp, EmptyInputOnAnErasedFlashGivesOnePromptAndStatus0WhateverTheArguments)
{
    // Words that are not options change nothing but a note on standard error.
    struct {
        std::vector<std::string> arguments;
        std::string note;
    } const cases[] = {
        {{}, ""},
        {{"-"}, "twk: ignoring -: commands are read from standard input\n"},
        {{"list", "C:\\IMAGES\\BOOT.AIF", "17"},
         "twk: ignoring list C:\\IMAGES\\BOOT.AIF 17: commands are read from standard input\n"},
        {{"--", "-h", "--probe"}, "twk: ignoring -h --probe: commands are read from standard input\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        program_result result = run_twk("", "", c.arguments);
        // The output ends at the bare prompt with no line end, because input ends before any
        // command is read.
        EXPECT_EQ(result.out, banner + bring_up_lines + scan_line + "TWK> ");
        EXPECT_EQ(result.err, c.note);
        EXPECT_EQ(result.status, 0);
    }
    // Bring-up does not touch the flash.
    EXPECT_EQ(read_file(board), std::string(flash_size, '\xFF'));
}

TEST_F(TwkStartUp, QuitEndsAtOnceWithStatus0)
{
    // The help line never runs, so the output is the same as for empty input.
    program_result result = run_twk("quit\nhelp\n");
    EXPECT_EQ(result.out, banner + bring_up_lines + scan_line + "TWK> ");
    EXPECT_EQ(result.status, 0);
}

TEST_F(TwkStartUp, WindowGoesToTheFirstFreeRegion)
{
    // Two regions are marked as taken, so the scan passes 0xB0000000 and 0xB1000000 and maps at
    // 0xB2000000; each scanning line ends in a carriage return, not a line end.
    program_result result = run_twk("", "occupied=B0000000,occupied=B1000000");
    EXPECT_EQ(result.out, banner + up_to_found + scanning_b0 +
                              "scanning region 0xB1000000\r"
                              "scanning region 0xB2000000\r"
                              "Expansion ROM BAR mapped to physical memory at 0xB2000000\n"
                              "Searching for flash device\n"
                              "Flash found at 0xb2000000 (16 blocks of size 0x40000)\n" +
                              scan_line + "TWK> ");
    EXPECT_EQ(result.status, 0);
}

TEST_F(TwkStartUp, EveryBringUpFailureEndsWithItsMessageAndStatus1)
{
    std::string all_occupied;
    std::string every_scan;
    // This covers 64 regions, 0xB0000000 up to 0xEF000000 in steps of 0x1000000, building a fault
    // list like "occupied=B0000000,occupied=B1000000,…" with a comma before every entry but the
    // first, plus the matching scan lines.
    for (uint32_t region = 0xB0000000; region < 0xF0000000; region += 0x1000000) {
        char word[40];
        std::snprintf(word, sizeof word, "%soccupied=%08X", all_occupied.empty() ? "" : ",", region);
        all_occupied += word;
        std::snprintf(word, sizeof word, "scanning region 0x%08X\r", region);
        every_scan += word;
    }
    struct failure_case {
        std::string faults;
        std::string out;
    };
    // When several faults are set, only the one met earliest in bring-up shows: with no PCI BIOS,
    // neither the missing bridge nor the refused ROM mapping is ever reported.
    const failure_case cases[] = {
        {"no-pci-bios", "\nouch ! PCI BIOS not detected !\n"},
        {"no-pci-bios,no-bridge,rom-map-refused", "\nouch ! PCI BIOS not detected !\n"},
        {"pci-mechanism=0,no-bridge", "ouch ! problem with Config Mechanism detection !\n"},
        {"no-bridge,config-read-refused",
         mechanism_line + searching_line + "unable to locate any Quorvex QV4417 devices\n"},
        {"config-read-refused,rom-map-refused",
         mechanism_line + searching_line + "Unable to access bus 0, slot 12, reg 16\n"},
        {"bridge-at=3:7.2,config-read-refused",
         mechanism_line + searching_line + "Unable to access bus 3, slot 7, reg 16\n"},
        {"rom-map-refused,config-write-refused,csr-map-refused",
         up_to_found + scanning_b0 + "ouch ! unable to allocate DPMI memory to map ROM\n"},
        {"config-write-refused,csr-map-refused",
         up_to_found + scanning_b0 + bar_line + "Unable to access bus 0, slot 12, reg 48\n"},
        {"csr-map-refused",
         up_to_found + scanning_b0 + bar_line +
             "ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n"},
        {all_occupied,
         up_to_found + every_scan + "ouch ! unable to locate available memory for ROM\n"},
    };
    for (const failure_case& c : cases) {
        // The all-occupied fault string runs past a thousand characters, so the trace shows only
        // its start.
        SCOPED_TRACE(c.faults.substr(0, 60));
        // A command is given, but no prompt appears in any expected output, so each failure ends
        // twk before it reads input.
        program_result result = run_twk("list\n", c.faults);
        EXPECT_EQ(result.out, banner + c.out);
        EXPECT_EQ(result.status, 1);
    }
}

TEST_F(TwkStartUp, MechanismAndVersionBytesAreShownAsPlainNumbers)
{
    struct shown_case {
        std::string faults;
        std::string line;
    };
    // The shown mechanism numbers match the set value's low two bits (4 gives #0, 7 gives #3);
    // with no pci-version fault, the line reads 2.16.
    const shown_case cases[] = {
        {"pci-mechanism=4", "PCI Config Mechanism: #0, BIOS version: 2.16\n"},
        {"pci-mechanism=2,pci-version=3.0", "PCI Config Mechanism: #2, BIOS version: 3.0\n"},
        {"pci-mechanism=7,pci-version=2.1", "PCI Config Mechanism: #3, BIOS version: 2.1\n"},
    };
    for (const shown_case& c : cases) {
        SCOPED_TRACE(c.faults);
        program_result result = run_twk("", c.faults);
        EXPECT_EQ(result.out, banner + c.line + searching_line + found_line + scanning_b0 +
                                  bar_line + flash_lines + scan_line + "TWK> ");
        EXPECT_EQ(result.status, 0);
    }
}

}  // namespace
