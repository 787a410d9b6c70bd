// The platform layer: what the programs need of the PC and the board, and
// nothing more. The system code reaches the PCI BIOS and the DPMI host only
// through software_interrupt, and the flash only through the two 32-bit word
// accesses at linear addresses. A linear address is a number that the host
// resolves to one of its mappings; no code makes a pointer out of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/stat.h>

// The six general registers that go into a software interrupt and come out
// of it, with the carry flag word (nonzero when the carry flag is set).
struct register_block {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
    uint32_t esi;
    uint32_t edi;
    uint32_t carry;
};

// One host: the emulated machine, the Linux host, or a test's own fake.
struct host_operations {
    void (*software_interrupt)(uint8_t vector, register_block& registers);
    uint32_t (*read_word)(uint32_t linear);
    void (*write_word)(uint32_t linear, uint32_t value);
};

// The host in use; set by start_platform or install_host.
extern const host_operations* current_host;

inline void software_interrupt(uint8_t vector, register_block& registers)
{
    current_host->software_interrupt(vector, registers);
}

// One aligned 32-bit access at a linear address returned by DPMI 0800h.
inline uint32_t read_linear_word(uint32_t linear)
{
    return current_host->read_word(linear);
}

inline void write_linear_word(uint32_t linear, uint32_t value)
{
    current_host->write_word(linear, value);
}

// Monotonic time in nanoseconds, for the flash status poll's time limit.
uint64_t platform_clock_ns();

// Reads the platform settings from the environment (once, at the start of
// twk and bmor) and installs the host they choose. program is the name used
// in the platform's own messages on standard error. Bad settings print one
// line and end the program with status 1 before anything is touched.
// look_only makes the host refuse every write to the board and to physical
// memory (the probe): mappings are read-only, configuration writes fail.
void start_platform(const char* program, bool look_only = false);

// The program's name ("twk", "bmor"), set first thing in main and again by
// start_platform: the first word of every line the programs write on
// standard error.
void set_program_name(const char* program);
const char* program_name();

// Whether the file that status describes is the emulated board's file (the
// same file under any name or link): such a file is never an image to
// write nor a target to read into. False on the Linux host and while no
// board file is open.
bool is_board_file(const struct stat& status);

// At the end of twk and bmor: writes out what the platform still holds
// (the emulated machine's trace and board time) and closes it. Returns false, after one
// line on standard error, when some of it could not be written.
bool finish_platform();

// Prints the settings that start_platform reads, and where the emulated
// board's file is, for the programs' --help. Reads the environment only.
void print_platform_settings(std::FILE* out);

// Installs a host directly (tests), with no window rules of its own.
void install_host(const host_operations* host);

// Where a host lets the bridge's 16 MB expansion-ROM window go. Every
// answer says why in a few words, for standard error and the probe.
struct window_rules {
    // The first candidate of the region search for the bridge at
    // bus/device/function, and how it was chosen.
    uint32_t (*first_candidate)(uint8_t bus, uint8_t device, uint8_t function, std::string& why);
    // 1 when the host knows that the 16 MB region at physical belongs to
    // something else (RAM, reserved, another device) and the search must
    // step on; 0 when it knows of nothing there.
    int (*region_taken)(uint8_t bus, uint8_t device, uint8_t function, uint32_t physical,
                        std::string& why);
    // 1 when a DPMI mapping of size bytes at physical would be refused.
    int (*mapping_refused)(uint32_t physical, uint32_t size, std::string& why);
    // 1 when the bridge itself already decodes its window at physical (an
    // earlier run left it so): what reads there is the flash, not another
    // device.
    int (*decoded_by_bridge)(uint8_t bus, uint8_t device, uint8_t function, uint32_t physical);
};

// Installs the current host's rules; nullptr leaves the fixed first
// candidate 0xB0000000 and no region known to be taken (install_host does).
void install_window_rules(const window_rules* rules);

uint32_t first_rom_candidate(uint8_t bus, uint8_t device, uint8_t function, std::string& why);
int rom_region_taken(uint8_t bus, uint8_t device, uint8_t function, uint32_t physical,
                     std::string& why);
int host_refuses_mapping(uint32_t physical, uint32_t size, std::string& why);
int rom_region_decoded_by_bridge(uint8_t bus, uint8_t device, uint8_t function,
                                 uint32_t physical);
