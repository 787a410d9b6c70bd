// The chips' common cases, inline in the bus: while the four chips are
// alike, a read of the array or of the status, and the writes of a word
// program (setup, data, read status, read array) take a few instructions.
// Everything else goes to the full model in chips.cpp, which
// gives the same results.
#pragma once

#include "platform/emulated/state.h"

#include <cstring>

// Whether a chip is working on a program or an erase: a window access then
// falls within the chips' busy time.
inline bool flash_chips_busy()
{
    if (emulated.chips_alike)
        return emulated.chips[0].busy_left > 0;
    for (const chip_state& chip : emulated.chips) {
        if (chip.busy_left > 0)
            return true;
    }
    return false;
}

inline uint32_t read_flash_chips(uint32_t offset)
{
    chip_state& chip = emulated.chips[0];
    if (emulated.chips_alike && !chip.hung) {
        if (chip.mode == chip_mode::read_array) {
            uint32_t word;
            std::memcpy(&word, emulated.flash + offset, sizeof word);
            return word;
        }
        // A status read counts a busy operation down; any read shows busy.
        const bool status_read = chip.status_requested;
        chip.status_requested = false;
        if (chip.busy_left == 0)
            return chip.status * 0x01010101u;
        if (!status_read)
            return 0;
        // The common short count runs down here; a long one also watches
        // the clock, out of line.
        if (chip.busy_left == 1 || emulated.faults.busy - chip.busy_left + 1 < busy_reads_before_clock) {
            --chip.busy_left;
            return 0;
        }
        return still_busy_after_status_read(chip) ? 0 : chip.status * 0x01010101u;
    }
    return read_flash_chips_fully(offset);
}

inline void write_flash_chips(uint32_t offset, uint32_t value)
{
    chip_state& chip = emulated.chips[0];
    if (emulated.chips_alike && emulated.faults.stuck == 0 && chip.busy_left > 0 && value == 0x70707070) {
        chip.mode = chip_mode::read_status;
        chip.status_requested = true;
        return;
    }
    if (emulated.chips_alike && emulated.faults.stuck == 0 && chip.busy_left == 0) {
        const bool idle = chip.mode == chip_mode::read_array || chip.mode == chip_mode::read_status;
        if (chip.mode == chip_mode::program_setup && emulated.program_fault_lanes[offset / 0x40000] == 0) {
            uint32_t word;
            std::memcpy(&word, emulated.flash + offset, sizeof word);
            word &= value;
            std::memcpy(emulated.flash + offset, &word, sizeof word);
            chip.status = 0x80;
            chip.mode = chip_mode::read_status;
            chip.status_requested = false;
            chip.busy_left = emulated.faults.busy;
            ++emulated.clock.programs;
            if (emulated.faults.kill_after_programs != 0)
                count_word_program();
            return;
        }
        if (idle && value == 0x40404040) {
            chip.mode = chip_mode::program_setup;
            return;
        }
        if (idle && value == 0x70707070) {
            chip.mode = chip_mode::read_status;
            chip.status_requested = true;
            return;
        }
        if (idle && value == 0xFFFFFFFF) {
            chip.mode = chip_mode::read_array;
            return;
        }
    }
    write_flash_chips_fully(offset, value);
}
