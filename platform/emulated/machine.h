// The emulated machine: a PC with a PCI BIOS (int 1Ah) and a DPMI host
// (int 31h), one QV4417 bridge, and the board's four byte-wide flash chips
// behind the bridge's expansion-ROM window. start_platform installs it from
// the environment; tests build one in memory and install it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

// What the emulated bridge answers to FIND_PCI_DEVICE.
constexpr uint16_t emulated_bridge_vendor = 0x5156;
constexpr uint16_t emulated_bridge_device = 0x4417;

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
// the bus without its bridge.
void start_emulated_machine(const char* program);

// Whether status is that of the board file start_emulated_machine opened.
bool is_emulated_board_file(const struct stat& status);

// Writes out and closes the trace file; false after one line on standard
// error when the trace could not be written whole.
bool finish_emulated_machine();

// The board file start_emulated_machine uses: MLOX640_BOARD, or the file
// under XDG_STATE_HOME or HOME; empty when none of them is set.
std::string emulated_board_path();
