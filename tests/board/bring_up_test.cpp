// Bring-up and shut-down on the emulated machine held in memory: the console
// bytes, the order of the calls, and every way bring-up can stop.
#include "board/bring_up.h"
#include "board/flash.h"
#include "platform/emulated/machine.h"
#include "platform/platform.h"
#include "store/image_header.h"
#include "tests/pci/exit_capture.h"
#include "tests/support/console_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace console_text;
// The exact console text a bring-up with no faults prints; shut-down adds nothing to it.
const std::string& normal_console = bring_up_lines;

// Every interrupt the system issues, in order, on its way to the machine.
struct interrupt_record {
    uint8_t vector;
    register_block given;
    register_block answered;
};
// This state is global because host_operations is built from plain function pointers, which cannot
// carry a pointer back to the fixture.
std::vector<interrupt_record> interrupts;
// The emulated machine's own operations; the recording wrappers forward every call to it.
const host_operations* machine = nullptr;

// Keeps the registers both as given and as answered, so tests can check what was asked and where
// the machine mapped it.
void pass_interrupt(uint8_t vector, register_block& registers)
{
    interrupt_record record{vector, registers, {}};
    machine->software_interrupt(vector, registers);
    record.answered = registers;
    interrupts.push_back(record);
}
// Word reads and writes are not recorded here; the emulated machine logs flash bus accesses into
// the fixture's trace instead.
uint32_t pass_read(uint32_t linear) { return machine->read_word(linear); }
void pass_write(uint32_t linear, uint32_t value) { machine->write_word(linear, value); }
const host_operations recording_machine{pass_interrupt, pass_read, pass_write};

// The function number sits in AX, the low 16 bits of EAX.
uint32_t function_of(const interrupt_record& record) { return record.given.eax & 0xFFFF; }

class BringUp : public ::testing::Test {
protected:
    // A fresh flash image for each test, with every byte set to 0xFF.
    std::vector<uint8_t> flash = std::vector<uint8_t>(emulated_flash_size, 0xFF);
    std::vector<bus_access> trace;

    void install(const emulated_faults& faults)
    {
        // The emulated machine must be installed first so that current_host names it. Taking it
        // afterwards would capture recording_machine, and each forwarded call would then call
        // itself.
        install_emulated_machine(flash.data(), faults, &trace);
        machine = current_host;
        install_host(&recording_machine);
        // Cleared after installing, so indices from find_call count only from this bring-up.
        interrupts.clear();
    }

    void TearDown() override
    {
        // bring_up_board allocates header_buffer; resetting it to null keeps the next test from
        // seeing a freed pointer.
        std::free(header_buffer);
        header_buffer = nullptr;
    }

    // Index in interrupts of the first call of function (AX) with BX:CX
    // or the register number given, or -1.
    int find_call(uint32_t function, uint32_t address)
    {
        for (size_t i = 0; i < interrupts.size(); ++i) {
            const register_block& given = interrupts[i].given;
            if ((given.eax & 0xFFFF) != function)
                continue;
            // Functions 0x0800 and 0x0801 carry a linear address in BX:CX, with BX as the high
            // half: BX 0xB000 and CX 0x0000 give 0xB0000000. Every other function is matched on
            // the register number in the low byte of DI.
            uint32_t at = function >= 0x0800 && function <= 0x0801
                              ? (given.ebx & 0xFFFF) << 16 | (given.ecx & 0xFFFF)
                              : given.edi & 0xFF;
            if (at == address)
                return static_cast<int>(i);
        }
        return -1;
    }
};

TEST_F(BringUp, NormalRunPrintsTheLinesAndSetsTheWindowAndBuffer)
{
    install(emulated_faults{});
    testing::internal::CaptureStdout();
    bring_up_board();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), normal_console);
    ASSERT_NE(header_buffer, nullptr);
    header_buffer[header_size - 1] = 0;  // all 64 bytes are usable (ASan)

    // The flash window is the ROM mapping's linear address.
    int rom_map = find_call(0x0800, 0xB0000000);
    ASSERT_GE(rom_map, 0);
    const register_block& answer = interrupts[rom_map].answered;
    // The window must be the address the machine answered for the mapping, rebuilt from BX:CX in
    // the same way.
    EXPECT_EQ(flash_window, (answer.ebx & 0xFFFF) << 16 | (answer.ecx & 0xFFFF));
    // Nothing reached the flash through the window: it is not probed.
    EXPECT_TRUE(trace.empty());

    // The first QV4417 the BIOS reports is the one asked for.
    int finds = 0;
    // Counts every 0xB102 call and checks the IDs and index each one passed; exactly one search is
    // expected.
    for (const interrupt_record& record : interrupts) {
        if (function_of(record) != 0xB102)
            continue;
        ++finds;
        EXPECT_EQ(record.given.ecx & 0xFFFF, 0x4417u);
        EXPECT_EQ(record.given.edx & 0xFFFF, 0x5156u);
        EXPECT_EQ(record.given.esi & 0xFFFF, 0u);
    }
    EXPECT_EQ(finds, 1);
}

TEST_F(BringUp, RomRegisterIsWrittenAfterTheMappingAndBeforeTheCsrs)
{
    install(emulated_faults{});
    testing::internal::CaptureStdout();
    bring_up_board();
    testing::internal::GetCapturedStdout();

    // Reading register 0x10 comes first, then the ROM mapping, then writing register 0x30, then
    // the CSR mapping; the checks that follow pin down that order.
    int csr_read = find_call(0xB10A, 0x10);
    int rom_map = find_call(0x0800, 0xB0000000);
    int rom_write = find_call(0xB10D, 0x30);
    int csr_map = find_call(0x0800, 0xFEBF0000);
    ASSERT_GE(csr_read, 0);
    ASSERT_GE(rom_map, 0);
    ASSERT_GE(rom_write, 0);
    ASSERT_GE(csr_map, 0);
    EXPECT_LT(csr_read, rom_map);
    EXPECT_LT(rom_map, rom_write);
    EXPECT_LT(rom_write, csr_map);
    // The register receives the mapped region's base with its lowest bit set.
    EXPECT_EQ(interrupts[rom_write].given.ecx, 0xB0000001u);
    EXPECT_EQ(interrupts[csr_map].given.esi & 0xFFFF, 0u);
    EXPECT_EQ(interrupts[csr_map].given.edi & 0xFFFF, 0x80u);
}

TEST_F(BringUp, ShutDownUnmapsBothWindowsAndLeavesTheRomRegister)
{
    install(emulated_faults{});
    testing::internal::CaptureStdout();
    bring_up_board();
    // Everything before this index belongs to bring-up, so only the interrupts after it come from
    // shut-down.
    size_t before = interrupts.size();
    shut_down_board();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), normal_console);

    const register_block& rom = interrupts[find_call(0x0800, 0xB0000000)].answered;
    const register_block& csr = interrupts[find_call(0x0800, 0xFEBF0000)].answered;
    // Shut-down issues exactly two interrupts, both unmaps, and no configuration write that would
    // undo the ROM register.
    ASSERT_EQ(interrupts.size(), before + 2);
    struct unmap_case {
        const register_block& mapped;
        uint32_t si, di;
    };
    // The ROM window is unmapped first, with SI 0x0100 and DI 0. The CSR window follows with SI 0
    // and DI 0x80, the same values its mapping was given.
    const unmap_case expected[] = {{rom, 0x0100, 0}, {csr, 0, 0x80}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const register_block& given = interrupts[before + i].given;
        EXPECT_EQ(function_of(interrupts[before + i]), 0x0801u);
        EXPECT_EQ(given.ebx & 0xFFFF, expected[i].mapped.ebx & 0xFFFF);
        EXPECT_EQ(given.ecx & 0xFFFF, expected[i].mapped.ecx & 0xFFFF);
        EXPECT_EQ(given.esi & 0xFFFF, expected[i].si);
        EXPECT_EQ(given.edi & 0xFFFF, expected[i].di);
    }
}

TEST_F(BringUp, MechanismVersionAndBridgeLocationAreShownAsTheBiosGivesThem)
{
    struct shown_case {
        uint8_t mechanism, major, minor;
        uint8_t bus, device, function;
        std::string first_lines;
    };
    // The BIOS values appear as printed. Mechanism 4 prints #0, 2 prints #2 and 0xFF prints #3.
    // Minor 0x10 prints as decimal 16, and the third case moves the bridge off bus 0 slot 12.
    const shown_case cases[] = {
        {4, 2, 0x10, 0, 12, 0,
         "PCI Config Mechanism: #0, BIOS version: 2.16\n" + searching_line + found_line},
        {2, 3, 0, 0, 12, 0,
         "PCI Config Mechanism: #2, BIOS version: 3.0\n" + searching_line + found_line},
        {0xFF, 2, 1, 2, 31, 5,
         "PCI Config Mechanism: #3, BIOS version: 2.1\n" + searching_line +
             "Found Quorvex QV4417 device on bus:2, slot:31\n"},
    };
    for (const shown_case& c : cases) {
        SCOPED_TRACE(c.first_lines);
        emulated_faults faults;
        faults.pci_mechanism = c.mechanism;
        faults.pci_major = c.major;
        faults.pci_minor = c.minor;
        faults.bridge_bus = c.bus;
        faults.bridge_device = c.device;
        faults.bridge_function = c.function;
        // Each case installs a fresh machine, which also clears the recorded interrupts for the
        // find_call lookups below.
        install(faults);
        testing::internal::CaptureStdout();
        bring_up_board();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  c.first_lines + scanning_b0 + bar_line + flash_lines);
        // Both configuration accesses go to the bridge where it was found.
        uint32_t location = static_cast<uint32_t>(c.bus) << 8 | c.device << 3 | c.function;
        EXPECT_EQ(interrupts[find_call(0xB10A, 0x10)].given.ebx & 0xFFFF, location);
        EXPECT_EQ(interrupts[find_call(0xB10D, 0x30)].given.ebx & 0xFFFF, location);
        // Every bring-up allocates a new buffer, and TearDown frees only the last one, so each
        // round frees its own.
        std::free(header_buffer);
        header_buffer = nullptr;
    }
}

TEST_F(BringUp, RegionSearchStepsPastOccupiedRegions)
{
    emulated_faults faults;
    // The first two candidate regions read as taken, so the search has to reach 0xB2000000, one
    // 0x1000000 step after each.
    faults.occupied = {0xB0000000, 0xB1000000};
    install(faults);
    testing::internal::CaptureStdout();
    bring_up_board();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              mechanism_line + searching_line + found_line + scanning_b0 +
                  "scanning region 0xB1000000\r"
                  "scanning region 0xB2000000\r"
                  "Expansion ROM BAR mapped to physical memory at 0xB2000000\n"
                  "Searching for flash device\n"
                  "Flash found at 0xb2000000 (16 blocks of size 0x40000)\n");

    // Each occupied candidate is given back before the next is tried, and
    // the bridge decodes the region that was chosen.
    for (uint32_t taken : {0xB0000000u, 0xB1000000u}) {
        SCOPED_TRACE(taken);
        const register_block& mapped = interrupts[find_call(0x0800, taken)].answered;
        // The unmap is matched on the linear address the machine answered, not on the physical
        // candidate.
        int unmap = find_call(0x0801, (mapped.ebx & 0xFFFF) << 16 | (mapped.ecx & 0xFFFF));
        EXPECT_GT(unmap, find_call(0x0800, taken));
        // The unmap must land after this candidate's mapping and before the next candidate is
        // mapped.
        EXPECT_LT(unmap, find_call(0x0800, taken + 0x1000000));
    }
    EXPECT_EQ(interrupts[find_call(0xB10D, 0x30)].given.ecx, 0xB2000001u);
    const register_block& chosen = interrupts[find_call(0x0800, 0xB2000000)].answered;
    EXPECT_EQ(flash_window, (chosen.ebx & 0xFFFF) << 16 | (chosen.ecx & 0xFFFF));
}

TEST_F(BringUp, EveryFailureStopsWithItsMessageAndTheFirstFailingStepDecides)
{
    std::vector<uint32_t> every_region;
    std::string every_scan;
    // Every candidate region from 0xB0000000 up to 0xEF000000 in steps of 0x1000000 (64 regions),
    // together with the scan line each one prints.
    for (uint32_t region = 0xB0000000; region < 0xF0000000; region += 0x1000000) {
        every_region.push_back(region);
        char line[40];
        std::snprintf(line, sizeof line, "scanning region 0x%08X\r", region);
        every_scan += line;
    }
    const std::string up_to_found = mechanism_line + searching_line + found_line;
    struct failure_case {
        const char* what;
        void (*set)(emulated_faults&);
        std::string out;
    };
    // Most cases also break a later step. Only the earliest failure may show in the output, which
    // proves bring-up stops at the first one.
    const failure_case cases[] = {
        {"no BIOS", [](emulated_faults& f) { f.no_pci_bios = true; f.no_bridge = true; },
         "\nouch ! PCI BIOS not detected !\n"},
        {"mechanism 0", [](emulated_faults& f) { f.pci_mechanism = 0; f.no_bridge = true; },
         "ouch ! problem with Config Mechanism detection !\n"},
        {"no bridge", [](emulated_faults& f) { f.no_bridge = true; f.rom_map_refused = true; },
         mechanism_line + searching_line + "unable to locate any Quorvex QV4417 devices\n"},
        {"CSR base read refused",
         [](emulated_faults& f) { f.config_read_refused = true; f.rom_map_refused = true; },
         mechanism_line + searching_line + "Unable to access bus 0, slot 12, reg 16\n"},
        {"ROM mapping refused",
         [](emulated_faults& f) { f.rom_map_refused = true; f.config_write_refused = true; },
         up_to_found + scanning_b0 + "ouch ! unable to allocate DPMI memory to map ROM\n"},
        {"ROM register write refused",
         [](emulated_faults& f) { f.config_write_refused = true; f.csr_map_refused = true; },
         up_to_found + scanning_b0 + bar_line + "Unable to access bus 0, slot 12, reg 48\n"},
        {"CSR mapping refused", [](emulated_faults& f) { f.csr_map_refused = true; },
         up_to_found + scanning_b0 + bar_line +
             "ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n"},
        {"every region occupied", nullptr,
         up_to_found + every_scan + "ouch ! unable to locate available memory for ROM\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        emulated_faults faults;
        // A null set marks the case where every region is occupied, since a captureless lambda
        // cannot reach every_region.
        if (c.set)
            c.set(faults);
        else
            faults.occupied = every_region;
        install(faults);
        // If bring_up_board returned instead of exiting, "returned" would appear and the exact
        // output comparison would fail.
        captured_exit ended = run_until_exit([] {
            bring_up_board();
            std::printf("returned\n");
        });
        EXPECT_TRUE(ended.exited);
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.out, c.out);
    }
}

}  // namespace
