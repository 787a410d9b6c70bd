// Each fault word of MLOX640_FAULTS: how it is read, and what it does to
// the machine; and the words and values that are refused.
#include "tests/platform/emulated_board.h"

#include <functional>
#include <string>

namespace {

// Pairs a fault string with a check; the test at 247 parses the string, opens a board with the
// result and then runs the check on that board.
struct fault_case {
    const char* text;
    std::function<void(emulated_board&)> check;
};

// The BIOS return code sits in AH, bits 8 to 15 of eax: an eax of 0x8100, for example, gives 0x81.
uint8_t return_code(const register_block& r) { return static_cast<uint8_t>(r.eax >> 8); }

// Each entry holds one fault word or several joined by commas, as in "stuck=8,stuck=2", and every
// entry runs on a fresh board.
const fault_case fault_cases[] = {
    {"no-pci-bios",
     [](emulated_board&) {
         // Without a PCI BIOS, every one of these 1Ah functions fails with carry set and code
         // 0x81. The edx passed in, 0x12345678, comes back unchanged.
         for (uint32_t function : {0xB101u, 0xB102u, 0xB10Au, 0xB10Du}) {
             const register_block r = call_interrupt(0x1A, function, 0, 0, 0x12345678);
             EXPECT_EQ(r.carry, 1u);
             EXPECT_EQ(return_code(r), 0x81);
             EXPECT_EQ(r.edx, 0x12345678u);
         }
     }},
    {"pci-mechanism=2,pci-version=3.0",
     [](emulated_board&) {
         // The mechanism shows in the low word of eax as 0x0002, and version 3.0 shows in bx as
         // 0x0300: major in the high byte, minor in the low byte.
         const register_block r = call_interrupt(0x1A, 0xB101);
         EXPECT_EQ(r.eax & 0xFFFF, 0x0002u);
         EXPECT_EQ(r.ebx & 0xFFFF, 0x0300u);
     }},
    {"pci-mechanism=0",
     [](emulated_board&) { EXPECT_EQ(call_interrupt(0x1A, 0xB101).eax & 0xFFFF, 0u); }},
    {"no-bridge",
     [](emulated_board& board) {
         // With no bridge, find-device answers 0x86, the bridge's usual address 0:12.0 reads all
         // ones, and so does the flash window.
         EXPECT_EQ(return_code(call_interrupt(0x1A, 0xB102, 0, 0x4417, 0x5156)), 0x86);
         EXPECT_EQ(config_read(0, 12, 0, 0).ecx, 0xFFFFFFFFu);
         EXPECT_EQ(board.read(0), 0xFFFFFFFFu);
     }},
    {"bridge-at=3:31.7",
     [](emulated_board& board) {
         // bx packs bus << 8 | device << 3 | function, so 3:31.7 gives 0x0300 | 0xF8 | 7 = 0x03FF.
         // The BIOS-present call then reports bus 3 as the last bus in cl, and 0:12.0 no longer
         // answers.
         const register_block r = call_interrupt(0x1A, 0xB102, 0, 0x4417, 0x5156);
         EXPECT_EQ(r.ebx & 0xFFFF, 0x03FFu);
         EXPECT_EQ(config_read(3, 31, 7, 0).ecx, 0x44175156u);
         EXPECT_EQ(config_read(0, 12, 0, 0).ecx, 0xFFFFFFFFu);
         EXPECT_EQ(call_interrupt(0x1A, 0xB101).ecx & 0xFF, 3u);
         // The flash still answers through the moved bridge, so a word put at offset 0 reads back
         // unchanged.
         board.put(0, 0x11111111);
         EXPECT_EQ(board.read(0), 0x11111111u);
     }},
    {"config-read-refused",
     [](emulated_board&) {
         // A refused read sets carry, gives code 0x87 and clears ecx. Writes are not affected.
         const register_block r = config_read(0, 12, 0, 0x10);
         EXPECT_EQ(return_code(r), 0x87);
         EXPECT_EQ(r.carry, 1u);
         EXPECT_EQ(r.ecx, 0u);
         EXPECT_EQ(config_write(0, 12, 0, 0x30, 0).carry, 0u);
     }},
    {"config-write-refused",
     [](emulated_board& board) {
         // Here the write that would enable the window fails with 0x87. The board is also opened
         // without decoding (see 256), so the window reads all ones, while reads of configuration
         // space still succeed.
         EXPECT_EQ(return_code(config_write(0, 12, 0, 0x30, 0xB0000001)), 0x87);
         EXPECT_EQ(board.read(0), 0xFFFFFFFFu);
         EXPECT_EQ(config_read(0, 12, 0, 0x10).carry, 0u);
     }},
    {"rom-map-refused",
     [](emulated_board&) {
         // DPMI 0800h takes the physical address split across bx and cx (0xB000:0000) and the size
         // across si and di (0x0100:0000, 16 MB). That request is refused with carry and 0x8021,
         // while a 1 MB map of the same address and the CSR map through map_range still succeed.
         const register_block r = call_interrupt(0x31, 0x0800, 0xB000, 0, 0, 0x0100, 0);
         EXPECT_EQ(r.carry, 1u);
         EXPECT_EQ(r.eax & 0xFFFF, 0x8021u);
         EXPECT_NE(map_range(0xB0000000, 0x100000), 0u);
         EXPECT_NE(map_range(test_csr_base, 0x80), 0u);
     }},
    {"csr-map-refused",
     [](emulated_board&) {
         // Only the CSR mapping is refused; the 16 MB ROM mapping still gets a linear address.
         EXPECT_EQ(map_range(test_csr_base, 0x80), 0u);
         EXPECT_NE(map_range(0xB0000000, 0x1000000), 0u);
     }},
    {"occupied=b1000000,occupied=0xC0000000",
     [](emulated_board&) {
         // The address is read as hex with or without 0x. Pages inside an occupied range read as
         // zero. 0xC0FFF000 is occupied but 0xC1000000 reads all ones, so the range starting at
         // 0xC0000000 ends below 0xC1000000.
         for (uint32_t physical : {0xB1000000u, 0xC0FFF000u}) {
             const uint32_t linear = map_range(physical, 0x1000);
             EXPECT_EQ(read_linear_word(linear), 0u) << physical;
         }
         EXPECT_EQ(read_linear_word(map_range(0xC1000000, 0x1000)), 0xFFFFFFFFu);
     }},
    {"program-error=5",
     [](emulated_board& board) {
         // Mask 5 selects lanes 0 and 2, and lane i is byte i of the word. Those lanes report 0x90
         // while the others report 0x80, giving 0x80908090. The failing lanes keep 0xFF, giving
         // 0x00FF00FF.
         board.put(0x3C0000, 0xFFFFFFFF);
         EXPECT_EQ(board.program(0x3C0000, 0x00000000), 0x80908090u);
         EXPECT_EQ(board.word(0x3C0000), 0x00FF00FFu);
     }},
    {"program-error=f@2",
     [](emulated_board& board) {
         // With 0x40000-byte blocks, 0x80000 is the first word of block 2, so all four lanes
         // report 0x90 and the word is not programmed. 0x7FFFC (end of block 1) and 0xC0000 (block
         // 3) program normally.
         EXPECT_EQ(board.program(0x80000, 0x0), 0x90909090u);
         EXPECT_EQ(board.word(0x80000), 0xFFFFFFFFu);
         // Not sticky: the next program elsewhere reports on itself.
         EXPECT_EQ(board.program(0x7FFFC, 0x0), 0x80808080u);
         EXPECT_EQ(board.program(0xC0000, 0x0), 0x80808080u);
         EXPECT_EQ(board.word(0xC0000), 0u);
     }},
    {"erase-error=8@1",
     [](emulated_board& board) {
         // Mask 8 is lane 3 only, in block 1. Lane 3 reports 0xA0 and its byte stays 0 while the
         // other lanes erase, giving 0x00FFFFFF. Erasing block 2 succeeds.
         board.put(0x40000, 0);
         board.put(0x80000, 0);
         EXPECT_EQ(board.erase(0x40000), 0xA0808080u);
         EXPECT_EQ(board.word(0x40000), 0x00FFFFFFu);
         EXPECT_EQ(board.erase(0x80000), 0x80808080u);
         EXPECT_EQ(board.word(0x80000), 0xFFFFFFFFu);
     }},
    {"lost-write=2,lost-write=4@0",
     [](emulated_board& board) {
         // A lost write still reports success (0x80 in every lane). In block 0, lanes 1 and 2 keep
         // 0xFF, giving 0x00FFFF00. In block 1 only the unqualified word applies to lane 1, giving
         // 0x0000FF00.
         EXPECT_EQ(board.program(0x100, 0x0), 0x80808080u);
         EXPECT_EQ(board.word(0x100), 0x00FFFF00u);
         EXPECT_EQ(board.program(0x40100, 0x0), 0x80808080u);
         EXPECT_EQ(board.word(0x40100), 0x0000FF00u);
     }},
    {"stuck=1",
     [](emulated_board& board) {
         // The stuck lane 0 answers 0x00 in its status byte while lanes 1 to 3 answer 0x80, giving
         // 0x80808000.
         board.put(0x200, 0x11223344);
         EXPECT_EQ(board.program(0x200, 0), 0x80808000u);
         // Lane 0 did not program; back in read array it shows its byte.
         EXPECT_EQ(board.read(0x200), 0x00000044u);
         // The stuck lane reports the same status again, even after the read shown above.
         EXPECT_EQ(board.status(0x200), 0x80808000u);
         // 0xFFFFFFFF in every lane precedes the erase.
         board.write(0, 0xFFFFFFFF);
         EXPECT_EQ(board.erase(0x200), 0x80808000u);
         // The erase clears lanes 1 to 3 to 0xFF; the stuck lane 0 keeps its 0x44.
         EXPECT_EQ(board.word(0x200), 0xFFFFFF44u);
     }},
    {"stuck=8,stuck=2",
     [](emulated_board& board) {
         // Both stuck words combine into lanes 1 and 3, whose status bytes read 0x00: 0x00800080.
         EXPECT_EQ(board.program(0x300, 0), 0x00800080u);
     }},
    {"busy=5",
     [](emulated_board& board) {
         // A program setup (0x40 in every lane) and its data start the operation. busy=5 then
         // makes the first five status reads show 0 before ready.
         board.write(0x10, 0x40404040);
         board.write(0x10, 0);
         for (int round = 0; round < 5; ++round)
             EXPECT_EQ(board.status(0x10), 0u) << round;
         EXPECT_EQ(board.status(0x10), 0x80808080u);
     }},
    {"busy=1000000",
     [](emulated_board& board) {
         // Past its first 64 status reads the chip watches the clock: done
         // after 1 ms, long before a million reads.
         board.write(0x10, 0x40404040);
         board.write(0x10, 0);
         // The cap of a million reads keeps the loop finite if the chip never reports ready.
         int reads = 0;
         while (board.status(0x10) != 0x80808080u && reads < 1000000)
             ++reads;
         EXPECT_GE(reads, 64);
         EXPECT_LT(reads, 1000000);
         EXPECT_EQ(board.word(0x10), 0u);
     }},
    {"busy=0",
     [](emulated_board& board) {
         // With busy=0, the read right after the erase confirm already returns ready status, not
         // array data.
         board.write(0x10, 0x20202020);
         board.write(0x10, 0xD0D0D0D0);
         EXPECT_EQ(board.read(0x10), 0x80808080u);
     }},
    {"", [](emulated_board& board) { EXPECT_EQ(board.program(0x10, 0x12345678), 0x80808080u); }},
};

// A single board object serves both ways of opening it, so each check sees the flash and trace
// that belong to that board.
TEST(EmulatedFaults, EachWordIsReadAndActsOnTheMachine)
{
    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(c.text);
        emulated_faults faults;
        std::string error;
        ASSERT_TRUE(parse_faults(c.text, faults, error)) << error;
        emulated_board board;
        // Decoding is left to the cases that refuse configuration access.
        const bool decode = !faults.no_pci_bios && !faults.config_write_refused && !faults.no_bridge;
        // These two faults install the emulated machine directly over the board's flash and trace
        // instead of calling open.
        if (faults.rom_map_refused || faults.no_pci_bios) {
            install_emulated_machine(board.flash.data(), faults, &board.trace);
        } else {
            board.open(faults, decode);
        }
        c.check(board);
    }
}

// Empty words between commas and a trailing comma are accepted. The lanes value is hex in either
// case. An erase-error without @ leaves block at -1. kill_after_programs stays 0 until it is
// named.
TEST(EmulatedFaults, ValuesAreReadIntoTheirFields)
{
    emulated_faults faults;
    std::string error;
    ASSERT_TRUE(parse_faults("busy=1000000,,bridge-at=255:0.0,program-error=a@15,erase-error=F,occupied=0,"
                             "lost-write=3@0,pci-version=255.255,",
                             faults, error))
        << error;
    EXPECT_EQ(faults.busy, 1000000u);
    EXPECT_EQ(faults.bridge_bus, 255);
    ASSERT_EQ(faults.program_error.size(), 1u);
    EXPECT_EQ(faults.program_error[0].lanes, 0xA);
    EXPECT_EQ(faults.program_error[0].block, 15);
    ASSERT_EQ(faults.erase_error.size(), 1u);
    EXPECT_EQ(faults.erase_error[0].lanes, 0xF);
    EXPECT_EQ(faults.erase_error[0].block, -1);
    ASSERT_EQ(faults.lost_write.size(), 1u);
    EXPECT_EQ(faults.lost_write[0].block, 0);
    ASSERT_EQ(faults.occupied.size(), 1u);
    EXPECT_EQ(faults.occupied[0], 0u);
    EXPECT_EQ(faults.pci_major, 255);
    EXPECT_EQ(faults.pci_minor, 255);
    EXPECT_EQ(faults.kill_after_programs, 0u);
    // Parsing again into the same object sets the largest 32-bit count, 4294967295.
    ASSERT_TRUE(parse_faults("kill-after-programs=4294967295", faults, error)) << error;
    EXPECT_EQ(faults.kill_after_programs, 4294967295u);
}

// Each error must begin with the expected text, and a refused string must leave every field as it
// was, even when a valid word such as busy=2 comes before the bad one.
TEST(EmulatedFaults, BadWordsAndValuesAreRefusedAndChangeNothing)
{
    struct bad_case {
        const char* text;
        const char* error;
    };
    const bad_case cases[] = {
        {"no-such-fault", "unknown fault no-such-fault"},
        {"busy=2,No-bridge", "unknown fault No-bridge"},
        {" busy=2", "unknown fault  busy=2"},
        {"no-bridge=1", "no-bridge=1: no-bridge takes no value"},
        {"busy", "busy: expected busy=a decimal count of status reads from 0 to 1000000"},
        {"busy=", "busy=: expected busy="},
        {"busy=1000001", "busy=1000001: expected"},
        {"busy=-1", "busy=-1: expected"},
        {"busy=1x", "busy=1x: expected"},
        {"busy=99999999999999999999", "busy=99999999999999999999: expected"},
        {"kill-after-programs=0", "kill-after-programs=0: expected kill-after-programs=a decimal count"},
        {"kill-after-programs=4294967296", "kill-after-programs=4294967296: expected"},
        {"pci-mechanism=256", "pci-mechanism=256: expected pci-mechanism=a decimal byte"},
        {"pci-version=2", "pci-version=2: expected"},
        {"pci-version=2.", "pci-version=2.: expected"},
        {"pci-version=2.16.1", "pci-version=2.16.1: expected"},
        {"bridge-at=0:32.0", "bridge-at=0:32.0: expected"},
        {"bridge-at=0:12.8", "bridge-at=0:12.8: expected"},
        {"bridge-at=0.12:0", "bridge-at=0.12:0: expected"},
        {"bridge-at=256:1.0", "bridge-at=256:1.0: expected"},
        {"occupied=", "occupied=: expected"},
        {"occupied=0x", "occupied=0x: expected"},
        {"occupied=100000000", "occupied=100000000: expected"},
        {"occupied=B000000G", "occupied=B000000G: expected"},
        {"program-error=0", "program-error=0: expected"},
        {"program-error=10", "program-error=10: expected"},
        {"program-error=g", "program-error=g: expected"},
        {"erase-error=1@16", "erase-error=1@16: expected"},
        {"erase-error=1@", "erase-error=1@: expected"},
        {"lost-write=@3", "lost-write=@3: expected"},
        {"stuck=0", "stuck=0: expected stuck=lanes 1 to f in hex"},
        {"stuck=1@2", "stuck=1@2: expected"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.text);
        emulated_faults faults;
        // busy is preset to 7 so that any change by a failed parse shows.
        faults.busy = 7;
        std::string error;
        EXPECT_FALSE(parse_faults(c.text, faults, error));
        // rfind with position 0 only matches at the start, so this checks that the error begins
        // with the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(faults.busy, 7u);
    }
}

}  // namespace
