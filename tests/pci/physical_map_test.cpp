// Mapping physical ranges through DPMI 0800h and 0801h.
#include "pci/physical_map.h"
#include "tests/pci/recording_host.h"

#include <gtest/gtest.h>

namespace {

// Bits in every register, so that a register the call leaves alone shows.
constexpr register_block noisy{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF,
                               0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};

// Whole 32-bit registers are compared, so any high half left over from the noisy answer, a nonzero
// DX or a set carry fails the check.
void expect_request(const register_block& given, uint32_t function, uint32_t bx, uint32_t cx,
                    uint32_t si, uint32_t di)
{
    EXPECT_EQ(given.eax, function);
    EXPECT_EQ(given.ebx, bx);
    EXPECT_EQ(given.ecx, cx);
    EXPECT_EQ(given.edx, 0u);
    EXPECT_EQ(given.esi, si);
    EXPECT_EQ(given.edi, di);
    EXPECT_EQ(given.carry, 0u);
}

TEST(PhysicalMap, MapSplitsAddressAndSizeIntoHalvesWithEverythingElseClear)
{
    struct mapping_case {
        uint32_t physical, size;
        uint32_t bx, cx, si, di;
    };
    // BX:CX holds the physical address and SI:DI the size, high half first. For example 12345678h
    // gives BX 1234h and CX 5678h, and 9ABCDEF0h gives SI 9ABCh and DI DEF0h.
    const mapping_case cases[] = {
        {0xB0000000, 0x1000000, 0xB000, 0x0000, 0x0100, 0x0000},
        {0xFEBF0000, 0x80, 0xFEBF, 0x0000, 0x0000, 0x0080},
        {0x12345678, 0x9ABCDEF0, 0x1234, 0x5678, 0x9ABC, 0xDEF0},
    };
    for (const mapping_case& c : cases) {
        SCOPED_TRACE(c.physical);
        install_recording_host();
        interrupt_answer = noisy;
        // The high halves of these two must be dropped: BX 0040h and CX 2000h make 00402000h.
        interrupt_answer.ebx = 0xFFFF0040;  // only BX and CX count in the answer
        interrupt_answer.ecx = 0xFFFF2000;
        // Noisy fills the carry with nonzero bits, which would read as a refusal.
        interrupt_answer.carry = 0;
        uint32_t linear = 0;
        ASSERT_EQ(map_physical(c.physical, c.size, linear), 1);
        EXPECT_EQ(linear, 0x00402000u);
        ASSERT_EQ(recorded_interrupts.size(), 1u);
        EXPECT_EQ(recorded_interrupts[0].vector, 0x31);
        expect_request(recorded_interrupts[0].given, 0x0800, c.bx, c.cx, c.si, c.di);
    }
}

TEST(PhysicalMap, RefusedMapLeavesTheCallersVariableAlone)
{
    install_recording_host();
    interrupt_answer = noisy;
    // BX and CX still hold noisy bits here, so if they were copied on a refusal, linear would
    // change.
    interrupt_answer.carry = 1;
    uint32_t linear = 0x5A5A5A5A;
    EXPECT_EQ(map_physical(0xB0000000, 0x1000000, linear), 0);
    EXPECT_EQ(linear, 0x5A5A5A5Au);
}

TEST(PhysicalMap, UnmapPassesLinearAddressAndSizeAndReportsTheCarry)
{
    for (uint32_t carry : {0u, 1u}) {
        SCOPED_TRACE(carry);
        install_recording_host();
        interrupt_answer = noisy;
        interrupt_answer.carry = carry;
        EXPECT_EQ(unmap_physical(0x00402000, 0x1000000), carry ? 0 : 1);
        ASSERT_EQ(recorded_interrupts.size(), 1u);
        EXPECT_EQ(recorded_interrupts[0].vector, 0x31);
        // The linear address 00402000h splits into BX 0040h and CX 2000h, and the size 1000000h
        // into SI 0100h and DI 0000h.
        expect_request(recorded_interrupts[0].given, 0x0801, 0x0040, 0x2000, 0x0100, 0x0000);
    }
}

}  // namespace
