// The emulated machine: a PC with a PCI BIOS (int 1Ah) and a DPMI host
// (int 31h), one QV4417 bridge, and the board's four byte-wide flash chips
// behind the bridge's expansion-ROM window. start_platform installs it from
// the environment; tests build one in memory and install it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

// The flash as the bus sees it: byte p lies at physical offset p of the
// window, on byte lane p mod 4.
constexpr uint32_t emulated_flash_size = 0x400000;

// Chips that misbehave: lanes holds bit j for the chip on byte lane j;
// block is the one block (0 to 15) where they do, or -1 for every block.
struct lane_fault {
    uint8_t lanes = 0;
    int block = -1;
};

// The machine's faults, as MLOX640_FAULTS names them.
struct emulated_faults {
    bool no_pci_bios = false;
    uint8_t pci_mechanism = 1;
    uint8_t pci_major = 2;
    uint8_t pci_minor = 16;
    bool no_bridge = false;
    uint8_t bridge_bus = 0;
    uint8_t bridge_device = 12;
    uint8_t bridge_function = 0;
    bool config_read_refused = false;
    bool config_write_refused = false;
    bool rom_map_refused = false;
    bool csr_map_refused = false;
    std::vector<uint32_t> occupied;  // physical addresses of 16 MB regions in use
    std::vector<lane_fault> program_error;
    std::vector<lane_fault> erase_error;
    std::vector<lane_fault> lost_write;
    uint8_t stuck = 0;  // lanes whose chips never report ready
    uint32_t busy = 1;  // status reads for which a program or erase stays busy
    // The machine loses the program (SIGKILL) as soon as this many word
    // programs have reached the flash; 0: never.
    uint32_t kill_after_programs = 0;
};

// The modelled board clock: what the flash window's accesses and the chips'
// operations would have cost on a real board. Counted while the program
// runs, priced with a board_timing at the end.
struct board_counts {
    // Window accesses the host waits for on the bus.
    uint64_t reads = 0;
    uint64_t writes = 0;
    // Accesses made while the chips were busy with a program or an erase:
    // the chips' own time covers them, so they add nothing.
    uint64_t busy_accesses = 0;
    // Operations the chips started (a data write after program setup, an
    // erase confirm after erase setup), counted once for the four chips.
    uint64_t programs = 0;
    uint64_t erases = 0;
};

struct board_timing {
    uint64_t erase_ns;
    uint64_t program_ns;
    uint64_t access_ns;
};

// The figures of a 28F008-class part on a PCI bus; see board_clock.cpp.
constexpr board_timing typical_board_timing = {1'000'000'000, 9'000, 1'000};

// Reads MLOX640_BOARD_TIMING: comma-separated NAME=NANOSECONDS words with
// the names erase-ns, program-ns and access-ns; the figures not named keep
// their value in timing. On a bad word returns false and sets error.
bool parse_board_timing(const std::string& text, board_timing& timing, std::string& error);

// The board time report: the modelled total and its parts, one
// "name value" line each, times in nanoseconds.
std::string board_time_report(const board_counts& counts, const board_timing& timing);

// Reads a comma-separated fault list. On a bad word returns false and sets
// error to what is wrong (the text after "MLOX640_FAULTS: ").
bool parse_faults(const std::string& text, emulated_faults& faults, std::string& error);

// One 32-bit access that the bridge decoded in its ROM window: kind 'R' or
// 'W', the offset within the window and the value.
struct bus_access {
    char kind;
    uint32_t offset;
    uint32_t value;
};

// Installs a machine whose flash is the caller's emulated_flash_size bytes.
// When trace is given, every decoded window access is appended to it.
void install_emulated_machine(uint8_t* flash, const emulated_faults& faults,
                              std::vector<bus_access>* trace = nullptr);

// Installs the machine that the environment describes: the board file
// (MLOX640_BOARD), its faults (MLOX640_FAULTS) and the trace
// (MLOX640_TRACE). Bad settings print one line naming program and end it
// with status 1; a board file that cannot be used is reported and leaves
// the bus without its bridge. With look_only (the probe) nothing is made
// or changed: the board file is read into memory of the process's own (a
// missing one is reported and taken as erased), and there is no trace and
// no board time file.
void start_emulated_machine(const char* program, bool look_only = false);

// Whether status is that of the board file start_emulated_machine opened.
bool is_emulated_board_file(const struct stat& status);

// "is the trace file (MLOX640_TRACE)" or "is the board time file
// (MLOX640_BOARD_TIME)" when status is that of the file the run opened as
// such; nullptr otherwise.
const char* emulated_output_role(const struct stat& status);

// Writes out and closes the trace file; false after one line on standard
// error when the trace could not be written whole.
bool finish_emulated_machine();

// The board file start_emulated_machine uses: MLOX640_BOARD, or the file
// under XDG_STATE_HOME or HOME; empty when none of them is set.
std::string emulated_board_path();
