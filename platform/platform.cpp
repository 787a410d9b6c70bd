/*
 * Holds the run's shared platform state: the host's operation table, the bridge rules of a host
 * that drives a real bridge, the program name and the command-line file list. start_platform
 * chooses the emulated machine or the Linux host from MLOX640_HOST. install_host drops any rules,
 * so a host's rules must be installed after its operations. Each bridge wrapper forwards to
 * current_rules, and with none it gives a fixed answer: claim refused, no mapping refused, window
 * holds, nothing reported or restored.
 */
#include "platform/platform.h"

#include "platform/emulated/machine.h"
#include "platform/linux/host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const host_operations* current_host = nullptr;

// Used in messages written before set_program_name or start_platform runs.
static const char* started_program = "mlox640";
static bool emulator_started = false;

std::string environment_setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool host_is_emulated()
{
    // emulator_started is never cleared, so installing rules afterwards is what makes this false.
    return emulator_started && !host_has_real_bridge();
}

void set_program_name(const char* program)
{
    // Only the pointer is kept, so program must stay valid for the rest of the run.
    started_program = program;
}

const char* program_name()
{
    return started_program;
}

bool is_board_file(const struct stat& status)
{
    return is_emulated_board_file(status);
}

const char* platform_file_role(const struct stat& status)
{
    if (is_emulated_board_file(status))
        return "is the board file";
    // The board file is checked first; the emulated machine names its trace and board time files.
    return emulated_output_role(status);
}

namespace {

std::vector<std::string> named_files;

}  // namespace

void name_command_line_files(const std::vector<std::string>& files)
{
    // Copied, so the caller's vector need not outlive the run.
    named_files = files;
}

const std::vector<std::string>& command_line_files()
{
    return named_files;
}

bool finish_platform()
{
    return finish_emulated_machine();
}

namespace {

const bridge_rules* current_rules = nullptr;

}  // namespace

void install_host(const host_operations* host)
{
    current_host = host;
    // A new host starts without rules, which makes claim_bridge refuse until install_bridge_rules
    // is called.
    current_rules = nullptr;
}

void install_bridge_rules(const bridge_rules* rules)
{
    current_rules = rules;
}

bool host_has_real_bridge()
{
    return current_rules != nullptr;
}

bridge_claim claim_bridge(uint8_t bus, uint8_t device, uint8_t function, bridge_resources& out,
                          std::string& why)
{
    // The emulated machine has no rules, so a claim there is always refused with this reason.
    if (!current_rules) {
        why = "no real bridge on this host";
        return bridge_claim::refused;
    }
    return current_rules->claim(bus, device, function, out, why);
}

bool host_refuses_mapping(uint32_t physical, uint32_t size, std::string& why)
{
    return current_rules ? current_rules->mapping_refused(physical, size, why) : false;
}

void report_bridges(uint16_t vendor, uint16_t device, std::FILE* out)
{
    if (current_rules)
        current_rules->report(vendor, device, out);
}

bool host_window_holds(std::string& what)
{
    // With no rules the window always holds, so checks between flash steps never stop a run on the
    // emulator.
    return current_rules ? current_rules->window_holds(what) : true;
}

void restore_platform_for_signal()
{
    if (current_rules)
        current_rules->restore();
}

uint64_t platform_clock_ns()
{
    // steady_clock cannot jump when the wall clock is set, so the status poll's time limit keeps
    // its length.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void print_platform_settings(std::FILE* out)
{
    std::fprintf(out,
                 "Settings (environment):\n"
                 "  MLOX640_HOST    emulator (the default) or linux, a real board in this PC\n"
                 "  MLOX640_BOARD   the emulated board's flash file\n"
                 "  MLOX640_FAULTS  faults of the emulated machine, comma-separated\n"
                 "  MLOX640_TRACE   a file to append every flash window access to\n"
                 "  MLOX640_BOARD_TIME\n"
                 "                  a file to write, at the end, the time a real board\n"
                 "                  would have taken (erases, programs, bus accesses)\n"
                 "  MLOX640_BOARD_TIMING\n"
                 "                  that board's figures, e.g. erase-ns=1000000000,\n"
                 "                  program-ns=9000,access-ns=1000 (these are the defaults)\n"
                 "  MLOX640_DEVICE  the bridge the linux host uses (0000:BB:DD.F), when\n"
                 "                  the PC holds more than one; the first by default\n"
                 "  MLOX640_SYSFS, MLOX640_DEVMEM, MLOX640_IOMEM, MLOX640_LOCKDIR,\n"
                 "  MLOX640_LOCKDOWN\n"
                 "                  where the linux host finds the PCI devices,\n"
                 "                  physical memory, the kernel's resource list,\n"
                 "                  the folder of its lock files (/run/lock) and\n"
                 "                  the kernel's lockdown mode\n");
    // The linux host reaches a real board: there is no board file then.
    const char* host = std::getenv("MLOX640_HOST");
    // Only the exact value "linux" skips the board file line; other values fall through to it.
    if (host && std::strcmp(host, "linux") == 0) {
        std::fprintf(out, "Board: the real board in this PC (MLOX640_HOST=linux)\n");
        return;
    }
    // This is empty when neither MLOX640_BOARD nor HOME is set.
    const std::string board = emulated_board_path();
    std::fprintf(out, "Board file: %s\n",
                 board.empty() ? "none (neither MLOX640_BOARD nor HOME is set)" : board.c_str());
}

void start_platform(const char* program, bool look_only)
{
    started_program = program;
    const char* host = std::getenv("MLOX640_HOST");
    // An unset or empty MLOX640_HOST means the same as "emulator"; real bridges are reported
    // first, as this run will not touch them.
    if (!host || !*host || std::strcmp(host, "emulator") == 0) {
        tell_real_bridges_beside_emulation(program);
        emulator_started = true;
        start_emulated_machine(program, look_only);
        return;
    }
    if (std::strcmp(host, "linux") == 0) {
        start_linux_host(program, look_only);
        return;
    }
    // Any other value stops the program with status 1 before any host is started.
    std::fprintf(stderr, "%s: MLOX640_HOST: unknown host %s (emulator or linux)\n", program, host);
    std::exit(1);
}
