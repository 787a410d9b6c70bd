// The emulated machine's state, shared by its parts: the PCI BIOS and DPMI
// host (the software interrupts), the bus (mappings and decoding) and the
// four flash chips. One machine exists at a time; installing a new one
// replaces everything.
#pragma once

#include "platform/emulated/machine.h"
#include "platform/hardware_facts.h"
#include "platform/platform.h"

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t emulated_csr_base = 0xFEBF0000;

// One DPMI physical mapping.
struct emulated_mapping {
    uint32_t linear;
    uint32_t physical;
    uint32_t size;
};

enum class chip_mode : uint8_t { read_array, read_status, program_setup, erase_setup };

// One byte-wide flash chip's write state machine.
struct chip_state {
    chip_mode mode = chip_mode::read_array;
    uint8_t status = 0x80;
    // A read status command came since the last read: the next read is a
    // status read and counts down a busy operation.
    bool status_requested = false;
    // A stuck chip that was given a program or erase: it never finishes.
    bool hung = false;
    uint32_t busy_left = 0;
    // When the chip began to watch the clock during a long busy spell.
    uint64_t busy_since_ns = 0;

    bool operator==(const chip_state&) const = default;
};

struct emulated_state {
    uint8_t* flash = nullptr;
    // What the board would have spent so far, counted on the bus; priced
    // by platform/emulated/board_clock.cpp.
    board_counts clock;
    emulated_faults faults;
    bool bridge_present = true;
    const char* program = "emulator";  // names the bus fault message

    // The bridge's expansion-ROM base register, and the window it decodes:
    // window_size is 0 while decoding is off.
    uint32_t rom_register = 0;
    uint32_t window_base = 0;
    uint32_t window_size = 0;

    // DPMI mappings, and the last one used, which nearly every access hits.
    std::vector<emulated_mapping> mappings;
    uint32_t next_linear = 0;
    emulated_mapping last_mapping{0, 0, 0};

    // Chips. While chips_alike is set, chips[0] speaks for all four and the
    // others are stale; a word whose four lanes do the same is then handled
    // in one step.
    std::array<chip_state, 4> chips{};
    bool chips_alike = true;
    // Lanes whose chips misbehave, per block, from the fault list.
    std::array<uint8_t, 16> program_error_lanes{};
    std::array<uint8_t, 16> erase_error_lanes{};
    std::array<uint8_t, 16> lost_write_lanes{};
    // Lanes of each block where a program may not simply clear bits.
    std::array<uint8_t, 16> program_fault_lanes{};
    // Off only in tests that hold the fast path against the lane-by-lane one.
    bool fast_path = true;
    // Word programs whose data has reached the chips, for kill_after_programs.
    uint32_t programs_done = 0;

    // The trace: tracing is the one flag the bus tests.
    bool tracing = false;
    std::vector<bus_access>* trace_vector = nullptr;
    std::FILE* trace_file = nullptr;
    // The error of the first trace write that failed, or 0.
    int trace_error = 0;
};

extern emulated_state emulated;

// The software interrupts.
void answer_emulated_pci_bios(register_block& registers);
void answer_emulated_dpmi(register_block& registers);

// The bus, for the host's word accesses.
uint32_t emulated_read_word(uint32_t linear);
void emulated_write_word(uint32_t linear, uint32_t value);
// Called when the bridge's ROM register or presence changes.
void update_emulated_window();

// The chips behind the window; offset is a 4-aligned flash offset below
// emulated_flash_size. The common cases are handled inline by
// platform/emulated/chips_fast.h, which calls these for the rest.
uint32_t read_flash_chips_fully(uint32_t offset);
// A status read while the chip is busy: counts it down, and after the
// first busy_reads_before_clock reads of an operation also watches the
// clock, so that a healthy chip finishes after busy_time_limit_ns however
// large the busy count or however long the process was stopped. Returns
// whether this read still shows the chip busy.
bool still_busy_after_status_read(chip_state& chip);
constexpr uint32_t busy_reads_before_clock = 64;
constexpr uint64_t busy_time_limit_ns = 1'000'000;
void write_flash_chips_fully(uint32_t offset, uint32_t value);
void reset_flash_chips();
// Counts a word program whose data the chips have taken; ends the process
// as SIGKILL would when the faults say this is the last one.
void count_word_program();
// Turns the inline fast path off (tests compare it with the full model) or on.
void set_emulated_fast_path(bool on);

// The board clock's figures (MLOX640_BOARD_TIMING) and its file
// (MLOX640_BOARD_TIME, empty for none), both before the board file is
// opened; the file is never the board file at board_path, however made.
// Bad ones end the program after one line on standard error.
void read_board_timing(const char* program, const std::string& timing_text);
void open_board_time(const char* program, const std::string& time_path, const std::string& board_path);
// Writes the board time file, once; false after one line on standard error
// when it could not be written. The exit of a program that ends otherwise
// writes it too.
bool finish_board_clock();

// Refuses, with one line on standard error and status 1, a trace or board
// time file that is not a regular file or missing, or that names the board
// file, a file on the command line or the other output. Before anything
// is opened or made.
void check_output_settings(const char* program, const std::string& trace_path, const std::string& time_path,
                           const std::string& board_path);
// Notes the file opened as the trace (trace true) or the board time file,
// so that no image is written from it nor read into it.
void note_output_file(bool trace, const struct stat& status);

// Installs the machine with a trace file in place of a trace vector.
void install_emulated_machine_with_file(uint8_t* flash, const emulated_faults& faults,
                                        std::FILE* trace_file);
