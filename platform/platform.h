// The platform layer: what the programs need of the PC and the board, and
// nothing more. The system code reaches the PCI BIOS and the DPMI host only
// through software_interrupt, and the flash only through the two 32-bit word
// accesses at linear addresses. A linear address is a number that the host
// resolves to one of its mappings; no code makes a pointer out of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// The value of an environment setting, "" when it is unset.
std::string environment_setting(const char* name);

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

// Why the file that status describes is one the platform itself writes:
// "is the board file", or the trace or board time file of the emulated
// machine; nullptr when it is none of them. Such a file is never an image
// to write nor a target to read into.
const char* platform_file_role(const struct stat& status);

// The files a run names on its command line (bmor's images, its backup
// FILE), given before start_platform: the trace and the board time file
// are refused at start when they name one of them.
void name_command_line_files(const std::vector<std::string>& files);
const std::vector<std::string>& command_line_files();

// At the end of twk and bmor: writes out what the platform still holds
// (the emulated machine's trace and board time) and closes it. Returns false, after one
// line on standard error, when some of it could not be written.
bool finish_platform();

// Prints the settings that start_platform reads, and where the emulated
// board's file is, for the programs' --help. Reads the environment only.
void print_platform_settings(std::FILE* out);

// Installs a host directly (tests), with no window rules of its own.
void install_host(const host_operations* host);

// What a host that drives a real bridge adds to bring-up. The emulated
// machine has none: there bring-up searches for the window itself.
enum class bridge_claim {
    ready,         // every check passed; the window and the CSR base are set
    refused,       // the host may not touch the bridge; why says why
    no_window,     // the kernel gave the expansion ROM no usable range
    csrs_refused,  // the CSR range cannot be mapped
};

struct bridge_resources {
    uint32_t window = 0;    // physical address of the 16 MB expansion-ROM window
    uint32_t csr_base = 0;  // physical address of the CSRs
};

struct bridge_rules {
    // Every check that must pass before anything on the system is written,
    // then (unless the host only looks) what the run changes so that the
    // bridge decodes its window. Writes nothing when it refuses.
    bridge_claim (*claim)(uint8_t bus, uint8_t device, uint8_t function, bridge_resources& out,
                          std::string& why);
    // true when a DPMI mapping of size bytes at physical would be refused.
    bool (*mapping_refused)(uint32_t physical, uint32_t size, std::string& why);
    // Prints what the host knows of the bridges with these identifiers, for
    // the probe: each one it sees, the one it uses, and that one's state.
    void (*report)(uint16_t vendor, uint16_t device, std::FILE* out);
    // Puts back what claim changed for the run; safe in a signal handler.
    void (*restore)();
    // Whether the bridge still decodes the window that bring-up gave it;
    // when not, what says what changed.
    bool (*window_holds)(std::string& what);
};

// Installs the current host's rules; install_host leaves none.
void install_bridge_rules(const bridge_rules* rules);

// Whether the host drives a real bridge (it has bridge rules).
bool host_has_real_bridge();
bridge_claim claim_bridge(uint8_t bus, uint8_t device, uint8_t function, bridge_resources& out,
                          std::string& why);
// false on a host without rules: the emulated machine refuses no mapping here.
bool host_refuses_mapping(uint32_t physical, uint32_t size, std::string& why);
void report_bridges(uint16_t vendor, uint16_t device, std::FILE* out);
// True on a host without rules; else whether the window is still the
// bridge's as bring-up left it, with what changed in what when not.
bool host_window_holds(std::string& what);
// Puts back what the run changed on the system before a signal ends the
// program; async-signal-safe, and nothing on a host without rules.
void restore_platform_for_signal();

// The steps at which bring-up can stop, for the host's hint.
enum class bring_up_problem {
    no_pci_bios,
    no_mechanism,
    no_bridge,
    window_unmappable,
    no_free_window,
    csrs_unmappable,
    config_refused,
    no_flash,
    out_of_memory,
};

// What the host can add to bring-up's reason on standard error: where to
// look and what to try (the board file that could not be used and who holds
// it, the faults set, lspci and root on a real PC); empty when it knows
// nothing more.
std::string bring_up_hint(bring_up_problem problem);

// How bring-up stops: its message and a line end on standard output as
// always, then one line on standard error for scripts and logs,
// "PROGRAM: REASON", with the host's hint where it has one; exit status 1.
[[noreturn]] void stop_bring_up(const char* message, bring_up_problem problem, const std::string& reason);
// That line alone (the probe, which goes on).
void tell_bring_up_problem(bring_up_problem problem, const std::string& reason);

// Whether the emulated machine is the host in use (not the Linux host, nor
// a test's own).
bool host_is_emulated();

// One line on standard error that names the emulated board in use and how
// to reach a real one instead; nothing on another host.
void tell_emulated_board();

// On the emulated machine: one line on standard error for each QV4417 that
// the PC's own sysfs (MLOX640_SYSFS, else /sys/bus/pci/devices) shows, as
// such a run does not touch that board. Nothing when there is none.
void tell_real_bridges_beside_emulation(const char* program);

// The modelled board time so far, in nanoseconds, when the emulated machine
// keeps it for a board time file (MLOX640_BOARD_TIME); false otherwise.
bool modelled_board_time(uint64_t& ns);
