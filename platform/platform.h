// The platform layer: what the programs need of the PC and the board, and
// nothing more. The system code reaches the PCI BIOS and the DPMI host only
// through software_interrupt, and the flash only through the two 32-bit word
// accesses at linear addresses. A linear address is a number that the host
// resolves to one of its mappings; no code makes a pointer out of it.
#pragma once

#include <cstdint>
#include <cstdio>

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
void start_platform(const char* program);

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
// (the emulated machine's trace) and closes it. Returns false, after one
// line on standard error, when some of it could not be written.
bool finish_platform();

// Prints the settings that start_platform reads, and where the emulated
// board's file is, for the programs' --help. Reads the environment only.
void print_platform_settings(std::FILE* out);

// Installs a host directly (tests).
void install_host(const host_operations* host);
