// An emulated machine held in memory for the platform's own tests, reached
// through raw software interrupts and word accesses, with the ROM window
// mapped at 0xB0000000 and (unless asked otherwise) decoded.
#pragma once

#include "platform/emulated/machine.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

constexpr uint32_t test_rom_address = 0xB0000000;
constexpr uint32_t test_window_size = 0x1000000;
constexpr uint32_t test_csr_base = 0xFEBF0000;

inline register_block call_interrupt(uint8_t vector, uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0,
                                     uint32_t edx = 0, uint32_t esi = 0, uint32_t edi = 0)
{
    register_block registers{eax, ebx, ecx, edx, esi, edi, 0};
    software_interrupt(vector, registers);
    return registers;
}

// DPMI 0800h; the linear address, or 0 when refused.
inline uint32_t map_range(uint32_t physical, uint32_t size)
{
    const register_block r = call_interrupt(0x31, 0x0800, physical >> 16, physical & 0xFFFF, 0, size >> 16, size & 0xFFFF);
    return r.carry ? 0 : (r.ebx & 0xFFFF) << 16 | (r.ecx & 0xFFFF);
}

inline register_block config_read(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg)
{
    return call_interrupt(0x1A, 0xB10A, uint32_t{bus} << 8 | uint32_t(device << 3 | function), 0, 0, 0, reg);
}

inline register_block config_write(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value)
{
    return call_interrupt(0x1A, 0xB10D, uint32_t{bus} << 8 | uint32_t(device << 3 | function), value, 0, 0, reg);
}

inline uint32_t flash_bytes_word(const std::vector<uint8_t>& flash, uint32_t offset)
{
    uint32_t word;
    std::memcpy(&word, flash.data() + offset, sizeof word);
    return word;
}

inline void put_flash_bytes_word(std::vector<uint8_t>& flash, uint32_t offset, uint32_t word)
{
    std::memcpy(flash.data() + offset, &word, sizeof word);
}

struct emulated_board {
    std::vector<uint8_t> flash = std::vector<uint8_t>(emulated_flash_size, 0xFF);
    std::vector<bus_access> trace;
    uint32_t window = 0;

    // Installs the machine, maps the window and lets the bridge decode it.
    void open(const emulated_faults& faults = {}, bool decode = true)
    {
        trace.clear();
        install_emulated_machine(flash.data(), faults, &trace);
        window = map_range(test_rom_address, test_window_size);
        ASSERT_NE(window, 0u);
        if (decode) {
            ASSERT_EQ(config_write(faults.bridge_bus, faults.bridge_device, faults.bridge_function, 0x30,
                                   test_rom_address | 1).carry, 0u);
        }
    }

    uint32_t read(uint32_t offset) { return read_linear_word(window + offset); }
    void write(uint32_t offset, uint32_t value) { write_linear_word(window + offset, value); }
    uint32_t word(uint32_t offset) const { return flash_bytes_word(flash, offset); }
    void put(uint32_t offset, uint32_t value) { put_flash_bytes_word(flash, offset, value); }

    // The status word after a read status command.
    uint32_t status(uint32_t offset)
    {
        write(offset, 0x70707070);
        return read(offset);
    }

    // Programs one word the way the tools do; the last status read.
    uint32_t program(uint32_t offset, uint32_t value)
    {
        write(offset, 0x40404040);
        write(offset, value);
        return finish(offset);
    }

    uint32_t erase(uint32_t offset)
    {
        write(offset, 0x20202020);
        write(offset, 0xD0D0D0D0);
        return finish(offset);
    }

    // Polls until every lane is ready (at most a few thousand rounds), then
    // back to read array.
    uint32_t finish(uint32_t offset)
    {
        uint32_t s = 0;
        for (int round = 0; round < 5000; ++round) {
            s = status(offset);
            if ((s & 0x80808080) == 0x80808080)
                break;
        }
        write(0, 0xFFFFFFFF);
        return s;
    }
};
