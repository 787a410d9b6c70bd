// The emulated PC's software interrupts: the PCI BIOS on 1Ah and the DPMI
// host's physical mappings on 31h, each register in and out.
#include "tests/platform/emulated_board.h"

namespace {

// The value the BIOS-present call must leave in edx.
constexpr uint32_t pci_signature = 0x20494350;

// Each test gets a freshly installed machine with no faults.
class EmulatedInterrupts : public testing::Test {
protected:
    void SetUp() override { install_emulated_machine(flash.data(), {}); }
    // The flash is the full emulated size, all 0xFF.
    std::vector<uint8_t> flash = std::vector<uint8_t>(emulated_flash_size, 0xFF);
};

TEST_F(EmulatedInterrupts, BiosPresentAnswersMechanismVersionLastBusAndSignature)
{
    // Only the low parts answer; the upper bits passed in survive. AH becomes 0 and AL becomes
    // mechanism 1 (0xABCD0001). bx becomes version 0x0210 (0x11110210). cl becomes last bus 0
    // (0x33334400).
    const register_block r = call_interrupt(0x1A, 0xABCDB101, 0x11112222, 0x33334444, 0, 0, 0);
    EXPECT_EQ(r.carry, 0u);
    EXPECT_EQ(r.eax, 0xABCD0001u);
    EXPECT_EQ(r.ebx, 0x11110210u);
    EXPECT_EQ(r.ecx, 0x33334400u);
    EXPECT_EQ(r.edx, pci_signature);
}

TEST_F(EmulatedInterrupts, FindDeviceAnswersTheBridgeOnlyAtIndexZero)
{
    // Device goes in ecx, vendor in edx and index in esi. Only index 0 of the bridge's pair is
    // found; vendor 0xFFFF is refused with its own code, 0x83, rather than 0x86.
    struct find_case {
        uint16_t vendor;
        uint16_t device;
        uint16_t index;
        uint8_t code;
    };
    const find_case cases[] = {
        {0x5156, 0x4417, 0, 0x00}, {0x5156, 0x4417, 1, 0x86}, {0x5156, 0x4418, 0, 0x86},
        {0x8086, 0x4417, 0, 0x86}, {0xFFFF, 0x4417, 0, 0x83},
    };
    for (const find_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.device << " index " << c.index);
        const register_block r = call_interrupt(0x1A, 0xB102, 0xFFFF0000, c.device, c.vendor, c.index);
        EXPECT_EQ(r.eax >> 8 & 0xFF, c.code);
        EXPECT_EQ(r.carry, c.code == 0 ? 0u : 1u);
        if (c.code == 0) {
            // On success bx holds 0:12.0 as 12 << 3 = 0x60, and the upper half of ebx passed in
            // stays 0xFFFF.
            EXPECT_EQ(r.ebx, 0xFFFF0000u | 12u << 3);
        }
    }
}

TEST_F(EmulatedInterrupts, ConfigurationDwordsOfTheBridgeAndOfAbsentDevices)
{
    struct read_case {
        uint8_t bus, device, function;
        uint16_t reg;
        uint8_t code;
        uint32_t value;
    };
    // Absent functions, devices and buses read all ones with success. Register 0x31 (not dword
    // aligned) and 0x100 (past 0xFF) are refused with 0x87, and ecx keeps its preset 0x0BADBEEF.
    const read_case cases[] = {
        {0, 12, 0, 0x00, 0x00, 0x44175156}, {0, 12, 0, 0x10, 0x00, 0xFEBF0000},
        {0, 12, 0, 0x30, 0x00, 0x00000000}, {0, 12, 0, 0xFC, 0x00, 0x00000000},
        {0, 12, 1, 0x00, 0x00, 0xFFFFFFFF}, {0, 11, 0, 0x00, 0x00, 0xFFFFFFFF},
        {1, 12, 0, 0x10, 0x00, 0xFFFFFFFF}, {0, 12, 0, 0x31, 0x87, 0x0BADBEEF},
        {0, 12, 0, 0x100, 0x87, 0x0BADBEEF},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.bus} << ":" << int{c.device} << "." << int{c.function} << " reg "
                                        << c.reg);
        // ebx packs bus << 8 | device << 3 | function, for example 0x60 for 0:12.0, and edi
        // carries the register offset.
        register_block r{0xB10A, uint32_t{c.bus} << 8 | uint32_t(c.device << 3 | c.function), 0x0BADBEEF, 0, 0, c.reg,
                         0};
        software_interrupt(0x1A, r);
        EXPECT_EQ(r.eax >> 8 & 0xFF, c.code);
        EXPECT_EQ(r.carry, c.code == 0 ? 0u : 1u);
        EXPECT_EQ(r.ecx, c.value);
    }
    // The CSR base is read-only; writes elsewhere succeed and vanish.
    EXPECT_EQ(config_write(0, 12, 0, 0x10, 0x12345678).carry, 0u);
    EXPECT_EQ(config_read(0, 12, 0, 0x10).ecx, 0xFEBF0000u);
    // A write to an absent device also reports success, and register 0x30 of the bridge stays 0.
    EXPECT_EQ(config_write(0, 5, 0, 0x30, 0xB0000001).carry, 0u);
    EXPECT_EQ(config_read(0, 12, 0, 0x30).ecx, 0u);
    // A write at the unaligned 0x32 is refused with 0x87 and leaves register 0x30 unchanged.
    const register_block bad = config_write(0, 12, 0, 0x32, 0xB0000001);
    EXPECT_EQ(bad.eax >> 8 & 0xFF, 0x87u);
    EXPECT_EQ(bad.carry, 1u);
    EXPECT_EQ(config_read(0, 12, 0, 0x30).ecx, 0u);
}

TEST_F(EmulatedInterrupts, UnknownFunctionsAreRefused)
{
    struct call_case {
        uint8_t vector;
        uint32_t eax;
        uint32_t code;  // AH for the BIOS, AX for DPMI
    };
    // An unknown BIOS function is refused with AH 0x81; an unknown DPMI function is refused with
    // AX 0x8001.
    const call_case cases[] = {{0x1A, 0xB103, 0x81}, {0x1A, 0xB10B, 0x81}, {0x31, 0x0802, 0x8001},
                               {0x31, 0x0000, 0x8001}};
    for (const call_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.vector} << " " << c.eax);
        const register_block r = call_interrupt(c.vector, c.eax);
        EXPECT_EQ(r.carry, 1u);
        EXPECT_EQ(c.vector == 0x1A ? r.eax >> 8 & 0xFF : r.eax & 0xFFFF, c.code);
    }
    // AH 0x02 is outside the BIOS functions served, and vector 21h is not served at all; both set
    // carry.
    EXPECT_EQ(call_interrupt(0x1A, 0x0200).carry, 1u);
    EXPECT_EQ(call_interrupt(0x21, 0x4C00).carry, 1u);
}

TEST_F(EmulatedInterrupts, MappingsGetFreshPageAlignedLinearAddresses)
{
    // Linear addresses start at 0x00400000 and advance by the size rounded up to whole pages. The
    // 16 MB mapping puts the next one at 0x01400000, and 0x80 bytes take one page, putting the
    // next at 0x01401000.
    const uint32_t first = map_range(0xB0000000, 0x1000000);
    const uint32_t second = map_range(0xFEBF0000, 0x80);
    const uint32_t third = map_range(0x12345678, 0x10);
    EXPECT_EQ(first, 0x00400000u);
    EXPECT_EQ(second, 0x01400000u);
    EXPECT_EQ(third, 0x01401000u);
    // The offset within a page is not kept: the mapping starts at its
    // physical address exactly.
    const register_block freed = call_interrupt(0x31, 0x0801, second >> 16, second & 0xFFFF);
    EXPECT_EQ(freed.carry, 0u);
    // The freed address is not reused: the next mapping gets 0x01402000.
    EXPECT_EQ(map_range(0xFEBF0000, 0x80), 0x01402000u);

    // A second free of the same address, a free inside a mapping (first + 0x1000) and a free of an
    // address never given out all fail with 0x8025.
    for (uint32_t linear : {second, first + 0x1000, 0x00300000u}) {
        const register_block r = call_interrupt(0x31, 0x0801, linear >> 16, linear & 0xFFFF);
        EXPECT_EQ(r.carry, 1u) << linear;
        EXPECT_EQ(r.eax & 0xFFFF, 0x8025u) << linear;
    }
}

TEST_F(EmulatedInterrupts, MappingsOfNothingOrPastTheTopAreRefused)
{
    // From 0xFFFFF000, a size of 0 and a size of 0x1001 (which would end at 0x1_00000001, past 4
    // GB) are both refused with 0x8021.
    for (uint32_t size : {0u, 0x1001u}) {
        const register_block r = call_interrupt(0x31, 0x0800, 0xFFFF, 0xF000, 0, size >> 16, size & 0xFFFF);
        EXPECT_EQ(r.carry, size == 0 || size > 0x1000 ? 1u : 0u) << size;
        EXPECT_EQ(r.eax & 0xFFFF, 0x8021u) << size;
    }
    // Exactly 0x1000 bytes reaches the top and fits, and it gets the first linear address of this
    // fixture.
    EXPECT_EQ(map_range(0xFFFFF000, 0x1000), 0x00400000u);
}

}  // namespace
