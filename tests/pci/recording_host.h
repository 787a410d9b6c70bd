// A fake PC for the PCI and DPMI calls: it records every software interrupt
// with the registers it was given and answers with registers set by the test.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <vector>

struct recorded_interrupt {
    uint8_t vector;
    register_block given;
};

inline std::vector<recorded_interrupt> recorded_interrupts;
// What the BIOS or DPMI host hands back: every register and the carry.
inline register_block interrupt_answer{};

inline void record_interrupt(uint8_t vector, register_block& registers)
{
    recorded_interrupts.push_back({vector, registers});
    registers = interrupt_answer;
}

inline uint32_t no_flash_read(uint32_t) { return 0xFFFFFFFF; }
inline void no_flash_write(uint32_t, uint32_t) {}

inline const host_operations recording_host{record_interrupt, no_flash_read, no_flash_write};

// Installs the fake with an empty record and an all-zero answer.
inline void install_recording_host()
{
    recorded_interrupts.clear();
    interrupt_answer = register_block{};
    install_host(&recording_host);
}
