// The board's four byte-wide flash chips: chip j drives byte lane j, its
// address is the flash offset / 4, and it has sixteen 64 KB blocks, so that
// flash block k is chip block k in every lane. Each chip runs its own write
// state machine of the Intel command set on the byte of its lane.
#include "platform/emulated/state.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the flash words are stored little-endian");

namespace {

constexpr uint8_t program_setup_command = 0x40;
constexpr uint8_t erase_setup_command = 0x20;
constexpr uint8_t erase_confirm_command = 0xD0;
constexpr uint8_t read_status_command = 0x70;
constexpr uint8_t read_array_command = 0xFF;
constexpr uint8_t clear_status_command = 0x50;

constexpr uint8_t status_ready = 0x80;
constexpr uint8_t status_erase_error = 0x20;
constexpr uint8_t status_program_error = 0x10;
// An erase setup followed by anything but the confirm.
constexpr uint8_t status_sequence_error = status_ready | status_erase_error | status_program_error;
// What a status read shows while the chip is still working.
constexpr uint8_t status_busy = 0x00;

constexpr uint32_t flash_block_size = emulated_flash_size / 16;
constexpr uint32_t all_lanes = 0xF;

uint32_t block_of(uint32_t offset) { return offset / flash_block_size; }

uint8_t lane_byte(uint32_t word, uint32_t lane) { return static_cast<uint8_t>(word >> (8 * lane)); }

bool same_byte_in_every_lane(uint32_t value) { return value == (value & 0xFF) * 0x01010101u; }

bool lane_is_stuck(uint32_t lane) { return (emulated.faults.stuck >> lane & 1) != 0; }

uint32_t load_word(uint32_t offset)
{
    uint32_t word;
    std::memcpy(&word, emulated.flash + offset, sizeof word);
    return word;
}

void store_word(uint32_t offset, uint32_t word) { std::memcpy(emulated.flash + offset, &word, sizeof word); }

// A program or erase has been carried out (or not, by a fault): the chip
// reports status, busy for the configured number of status reads.
void finish_operation(chip_state& chip, uint8_t status)
{
    chip.status = status;
    chip.mode = chip_mode::read_status;
    chip.status_requested = false;
    chip.busy_left = emulated.faults.busy;
}

// A stuck chip accepts the operation and then never finishes it.
void hang(chip_state& chip)
{
    chip.hung = true;
    chip.mode = chip_mode::read_status;
    chip.status_requested = false;
}

// Programs the lanes in lanes (all four, or the one of this chip) of the
// word at offset with value; programming can only clear bits.
void program_lanes(chip_state& chip, uint32_t lanes, uint32_t offset, uint32_t value)
{
    if (lanes == all_lanes) {
        store_word(offset, load_word(offset) & value);
        finish_operation(chip, status_ready);
        return;
    }
    const uint32_t lane = static_cast<uint32_t>(std::countr_zero(lanes));
    if (lane_is_stuck(lane)) {
        hang(chip);
        return;
    }
    const uint32_t block = block_of(offset);
    if (emulated.program_error_lanes[block] & lanes) {
        finish_operation(chip, status_ready | status_program_error);
        return;
    }
    // A worn cell: the chip reports success, the byte keeps its value.
    if (emulated.lost_write_lanes[block] & lanes) {
        finish_operation(chip, status_ready);
        return;
    }
    emulated.flash[offset + lane] &= lane_byte(value, lane);
    finish_operation(chip, status_ready);
}

void erase_lanes(chip_state& chip, uint32_t lanes, uint32_t offset)
{
    const uint32_t block = block_of(offset);
    uint8_t* start = emulated.flash + block * flash_block_size;
    if (lanes == all_lanes) {
        std::memset(start, 0xFF, flash_block_size);
        finish_operation(chip, status_ready);
        return;
    }
    const uint32_t lane = static_cast<uint32_t>(std::countr_zero(lanes));
    if (lane_is_stuck(lane)) {
        hang(chip);
        return;
    }
    if (emulated.erase_error_lanes[block] & lanes) {
        finish_operation(chip, status_ready | status_erase_error);
        return;
    }
    for (uint32_t at = lane; at < flash_block_size; at += 4)
        start[at] = 0xFF;
    finish_operation(chip, status_ready);
}

// One write as the chip (or, with lanes all four, every chip alike) sees it.
void write_chip(chip_state& chip, uint32_t lanes, uint32_t offset, uint32_t value)
{
    const uint8_t command = lane_byte(value, static_cast<uint32_t>(std::countr_zero(lanes)));
    // A working chip listens only for the read status command, a stuck one
    // also goes back to reading its array.
    if (chip.hung || chip.busy_left > 0) {
        if (command == read_status_command) {
            chip.mode = chip_mode::read_status;
            chip.status_requested = true;
        } else if (command == read_array_command && chip.hung) {
            chip.mode = chip_mode::read_array;
        }
        return;
    }
    switch (chip.mode) {
    case chip_mode::program_setup:
        program_lanes(chip, lanes, offset, value);
        return;
    case chip_mode::erase_setup:
        if (command == erase_confirm_command) {
            erase_lanes(chip, lanes, offset);
        } else {
            chip.status = status_sequence_error;
            chip.mode = chip_mode::read_status;
            chip.status_requested = false;
        }
        return;
    case chip_mode::read_array:
    case chip_mode::read_status:
        break;
    }
    switch (command) {
    case program_setup_command:
        chip.mode = chip_mode::program_setup;
        break;
    case erase_setup_command:
        chip.mode = chip_mode::erase_setup;
        break;
    case read_status_command:
        chip.mode = chip_mode::read_status;
        chip.status_requested = true;
        break;
    case read_array_command:
        chip.mode = chip_mode::read_array;
        break;
    case clear_status_command:
        chip.status &= static_cast<uint8_t>(~(status_erase_error | status_program_error));
        break;
    default:
        // Commands this board's chips do not know are ignored.
        break;
    }
}

// A read outside read-array mode: the status, or busy while the chip works.
uint8_t read_chip_status(chip_state& chip)
{
    const bool status_read = chip.status_requested;
    chip.status_requested = false;
    if (chip.hung)
        return status_busy;
    if (chip.busy_left > 0 && (!status_read || still_busy_after_status_read(chip)))
        return status_busy;
    return chip.status;
}

// Whether the four chips may be handled as one for this write: the same
// command in every lane (or data for a program), and no fault that could
// make one lane do otherwise.
bool alike_write(const chip_state& chip, uint32_t offset, uint32_t value)
{
    if (emulated.faults.stuck != 0)
        return false;
    if (chip.busy_left == 0 && chip.mode == chip_mode::program_setup)
        return emulated.program_fault_lanes[block_of(offset)] == 0;
    if (!same_byte_in_every_lane(value))
        return false;
    if (chip.busy_left == 0 && chip.mode == chip_mode::erase_setup && (value & 0xFF) == erase_confirm_command)
        return emulated.erase_error_lanes[block_of(offset)] == 0;
    return true;
}

void split_chips()
{
    if (!emulated.chips_alike)
        return;
    emulated.chips[1] = emulated.chips[2] = emulated.chips[3] = emulated.chips[0];
    emulated.chips_alike = false;
}

void rejoin_chips()
{
    const auto& c = emulated.chips;
    emulated.chips_alike = emulated.fast_path && c[0] == c[1] && c[0] == c[2] && c[0] == c[3];
}

}  // namespace

bool still_busy_after_status_read(chip_state& chip)
{
    --chip.busy_left;
    // A short busy count runs down on status reads alone, without the clock:
    // its reads are the same in every run.
    const uint32_t reads = emulated.faults.busy - chip.busy_left;
    if (reads < busy_reads_before_clock || chip.busy_left == 0)
        return true;
    const uint64_t now = platform_clock_ns();
    if (reads == busy_reads_before_clock) {
        chip.busy_since_ns = now;
        return true;
    }
    if (now - chip.busy_since_ns < busy_time_limit_ns)
        return true;
    // Real chips have long finished by now: the operation is done.
    chip.busy_left = 0;
    return false;
}

uint32_t read_flash_chips_fully(uint32_t offset)
{
    if (emulated.fast_path && emulated.chips_alike) {
        chip_state& chip = emulated.chips[0];
        if (chip.mode == chip_mode::read_array)
            return load_word(offset);
        return read_chip_status(chip) * 0x01010101u;
    }
    uint32_t word = load_word(offset);
    for (uint32_t lane = 0; lane < 4; ++lane) {
        chip_state& chip = emulated.chips[lane];
        if (chip.mode == chip_mode::read_array)
            continue;
        word &= ~(0xFFu << (8 * lane));
        word |= static_cast<uint32_t>(read_chip_status(chip)) << (8 * lane);
    }
    rejoin_chips();
    return word;
}

void count_word_program()
{
    if (++emulated.programs_done != emulated.faults.kill_after_programs)
        return;
    // As a power cut or kill -9 leaves it: the flash holds what reached it
    // (the board file is mapped shared), the buffered trace is lost.
    std::raise(SIGKILL);
}

void write_flash_chips_fully(uint32_t offset, uint32_t value)
{
    // What this write starts, for the board clock: the four chips work at
    // once, so a program or erase counts once however many lanes take it.
    bool program_data = false;
    bool erase_confirm = false;
    for (uint32_t lane = 0; lane < (emulated.chips_alike ? 1u : 4u); ++lane) {
        const chip_state& chip = emulated.chips[lane];
        if (chip.busy_left > 0 || chip.hung)
            continue;
        program_data = program_data || chip.mode == chip_mode::program_setup;
        erase_confirm = erase_confirm ||
                        (chip.mode == chip_mode::erase_setup && lane_byte(value, lane) == erase_confirm_command);
    }
    emulated.clock.programs += program_data ? 1 : 0;
    emulated.clock.erases += erase_confirm ? 1 : 0;
    if (emulated.fast_path && emulated.chips_alike && alike_write(emulated.chips[0], offset, value)) {
        write_chip(emulated.chips[0], all_lanes, offset, value);
    } else {
        split_chips();
        for (uint32_t lane = 0; lane < 4; ++lane)
            write_chip(emulated.chips[lane], 1u << lane, offset, value);
        rejoin_chips();
    }
    if (program_data && emulated.faults.kill_after_programs != 0)
        count_word_program();
}

void set_emulated_fast_path(bool on)
{
    split_chips();
    emulated.fast_path = on;
    rejoin_chips();
}

void reset_flash_chips()
{
    emulated.chips.fill(chip_state{});
    emulated.chips_alike = emulated.fast_path;
    emulated.program_error_lanes.fill(0);
    emulated.erase_error_lanes.fill(0);
    emulated.lost_write_lanes.fill(0);
    auto mark = [](std::array<uint8_t, 16>& lanes, const std::vector<lane_fault>& faults) {
        for (const lane_fault& fault : faults) {
            for (int block = 0; block < 16; ++block) {
                if (fault.block < 0 || fault.block == block)
                    lanes[static_cast<std::size_t>(block)] |= fault.lanes & all_lanes;
            }
        }
    };
    mark(emulated.program_error_lanes, emulated.faults.program_error);
    mark(emulated.erase_error_lanes, emulated.faults.erase_error);
    mark(emulated.lost_write_lanes, emulated.faults.lost_write);
    for (std::size_t block = 0; block < 16; ++block)
        emulated.program_fault_lanes[block] = emulated.program_error_lanes[block] | emulated.lost_write_lanes[block];
}
