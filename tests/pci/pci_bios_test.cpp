// The PCI BIOS calls: what goes into int 1Ah, how the answers are read, and
// how a refused configuration access ends the program.
#include "pci/pci_bios.h"
#include "tests/pci/exit_capture.h"
#include "tests/pci/recording_host.h"

#include <gtest/gtest.h>

namespace {

// The answer's carry field holds this to stand for the carry flag being set on return from the
// interrupt.
constexpr uint32_t carry_set = 1;

class PciBios : public ::testing::Test {
protected:
    // Every test starts with an empty record and an all-zero answer, so a carry or return code
    // from an earlier test cannot leak in.
    void SetUp() override { install_recording_host(); }

    // Fails unless exactly one interrupt was recorded, on vector 1Ah, and returns the registers it
    // was given. The reference points into the record, so it is only good until the next
    // install_recording_host clears it.
    const register_block& only_call()
    {
        EXPECT_EQ(recorded_interrupts.size(), 1u);
        EXPECT_EQ(recorded_interrupts.at(0).vector, 0x1A);
        return recorded_interrupts.at(0).given;
    }
};

TEST_F(PciBios, PresentAsksFunctionB101AndFillsTheInfoWhateverTheOutcome)
{
    struct answer_case {
        const char* what;
        uint32_t eax, edx, carry;
        int present;
    };
    // Each case differs from the first in one way only, and only the first is reported as present.
    // The "AH not 0" case keeps AL at 11h, so the mechanism is still read.
    const answer_case cases[] = {
        {"signature, AH 0, carry clear", 0x0011, pci_signature, 0, 1},
        {"wrong signature", 0x0011, 0x20494351, 0, 0},
        {"carry set", 0x0011, pci_signature, carry_set, 0},
        {"AH not 0", 0x8111, pci_signature, 0, 0},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting on each pass keeps the record to the one call that only_call expects.
        install_recording_host();
        // AL = 0x11, BH = 2, BL = 0x10, CL = 3; the high bytes must not leak in.
        interrupt_answer = {0xABCD0000 | c.eax, 0xEEFF0210, 0x12345603, c.edx, 0, 0, c.carry};
        pci_bios_info info{};
        EXPECT_EQ(pci_bios_present(info), c.present);
        EXPECT_EQ(only_call().eax & 0xFFFF, 0xB101u);
        EXPECT_EQ(info.mechanism, 0x11);
        EXPECT_EQ(info.major, 2);
        EXPECT_EQ(info.minor, 0x10);
        EXPECT_EQ(info.last_bus, 3);
    }
}

TEST_F(PciBios, FindPassesIdentifiersAndIndexAndUnpacksTheLocation)
{
    // BH = 5, BL = device 31, function 6.
    interrupt_answer = {0x0000, (5u << 8) | (31u << 3) | 6u, 0, 0, 0, 0, carry_set};
    pci_location location{};
    // The carry flag does not count for FIND_PCI_DEVICE: AH 0 means found.
    ASSERT_EQ(pci_find_device(0x5156, 0x4417, 2, location), 1);
    const register_block& given = only_call();
    EXPECT_EQ(given.eax & 0xFFFF, 0xB102u);
    // The second argument goes in CX and the first in DX, so swapping them fails this test.
    EXPECT_EQ(given.ecx & 0xFFFF, 0x4417u);
    EXPECT_EQ(given.edx & 0xFFFF, 0x5156u);
    EXPECT_EQ(given.esi & 0xFFFF, 2u);
    EXPECT_EQ(location.bus, 5);
    EXPECT_EQ(location.device, 31);
    EXPECT_EQ(location.function, 6);
}

TEST_F(PciBios, FindWithAReturnCodeLeavesTheLocationAlone)
{
    // Any nonzero AH counts as not found, 01h included, even with the carry clear.
    for (uint32_t code : {0x83u, 0x86u, 0x01u}) {
        SCOPED_TRACE(code);
        install_recording_host();
        // BX 0108h would unpack to bus 1, device 1, function 0, so a location that was written
        // anyway would stop reading 9, 9, 9.
        interrupt_answer = {code << 8, 0x0108, 0, 0, 0, 0, 0};
        pci_location location{9, 9, 9};
        EXPECT_EQ(pci_find_device(0x5156, 0x4417, 0, location), 0);
        EXPECT_EQ(location.bus, 9);
        EXPECT_EQ(location.device, 9);
        EXPECT_EQ(location.function, 9);
    }
}

TEST_F(PciBios, ConfigAccessesPackBusDeviceFunctionAndRegister)
{
    struct packing_case {
        uint8_t bus, device, function, reg;
        uint32_t ebx;
    };
    // BX is bus << 8 | (device << 3 | function) kept to 8 bits. For example 3, 31, 7 gives 03h and
    // FFh, so 03FFh. Device 33 shifted is 108h, which keeps 08h, so 0108h. Function 9 keeps 1,
    // giving 2 << 3 | 1 = 11h. The all-255 case shows the function does not spill into the bus
    // byte.
    const packing_case cases[] = {
        {0, 12, 0, 0x10, 0x0060},
        {3, 31, 7, 0x30, 0x03FF},
        {1, 33, 0, 0x10, 0x0108},   // device above 31 loses its high bits
        {0, 2, 9, 0x30, 0x0011},    // function above 7 keeps its low three
        {255, 255, 255, 0xFF, 0xFFFF},
    };
    for (const packing_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << int(c.device) << " function " << int(c.function));
        install_recording_host();
        // The high half is set so that a result cut to 16 bits would show.
        interrupt_answer.ecx = 0xFEBF0000;
        EXPECT_EQ(pci_read_config_dword(c.bus, c.device, c.function, c.reg), 0xFEBF0000u);
        const register_block& read = only_call();
        EXPECT_EQ(read.eax & 0xFFFF, 0xB10Au);
        EXPECT_EQ(read.ebx & 0xFFFF, c.ebx);
        EXPECT_EQ(read.edi & 0xFFFF, c.reg);  // widened: high byte zero

        install_recording_host();
        pci_write_config_dword(c.bus, c.device, c.function, c.reg, 0xB0000001);
        const register_block& write = only_call();
        EXPECT_EQ(write.eax & 0xFFFF, 0xB10Du);
        EXPECT_EQ(write.ebx & 0xFFFF, c.ebx);
        EXPECT_EQ(write.edi & 0xFFFF, c.reg);
        // The whole 32-bit value must reach ECX, top bit included.
        EXPECT_EQ(write.ecx, 0xB0000001u);
    }
}

TEST_F(PciBios, RefusedConfigAccessNamesTheLocationAndEndsWithStatus1)
{
    struct refusal_case {
        const char* what;
        uint32_t eax, carry;
        bool write;
    };
    // A refusal is a set carry or a nonzero AH. Each case has at least one of them.
    const refusal_case cases[] = {
        {"read, AH 0 with carry set", 0x0000, carry_set, false},
        {"read, AH 87h with carry clear", 0x8700, 0, false},
        {"write, AH 0 with carry set", 0x0000, carry_set, true},
        {"write, AH 88h with carry set", 0x8800, carry_set, true},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        install_recording_host();
        interrupt_answer = {c.eax, 0, 0x12345678, 0, 0, 0, c.carry};
        // The call ends the program, so it runs in a child. A "returned" line in the output, or
        // status 77, would mean the call came back.
        captured_exit ended = run_until_exit([&] {
            if (c.write)
                pci_write_config_dword(0, 12, 0, 0x30, 0xB0000001);
            else
                pci_read_config_dword(0, 12, 0, 0x10);
            std::printf("returned\n");
        });
        EXPECT_TRUE(ended.exited);
        EXPECT_EQ(ended.status, 1);
        // The register is printed in decimal (30h is 48, 10h is 16) and the device is named as the
        // slot.
        EXPECT_EQ(ended.out, c.write ? "Unable to access bus 0, slot 12, reg 48\n"
                                     : "Unable to access bus 0, slot 12, reg 16\n");
    }
}

}  // namespace
