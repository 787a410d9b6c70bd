#include "platform/platform.h"

#include "platform/emulated/machine.h"
#include "platform/linux/host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const host_operations* current_host = nullptr;

static const char* started_program = "mlox640";

void set_program_name(const char* program)
{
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

bool finish_platform()
{
    return finish_emulated_machine();
}

namespace {

const window_rules* current_rules = nullptr;

// The region search's fixed start, where a host has no rules of its own.
constexpr uint32_t fixed_rom_candidate = 0xB0000000;

}  // namespace

void install_host(const host_operations* host)
{
    current_host = host;
    current_rules = nullptr;
}

void install_window_rules(const window_rules* rules)
{
    current_rules = rules;
}

uint32_t first_rom_candidate(uint8_t bus, uint8_t device, uint8_t function, std::string& why)
{
    if (current_rules)
        return current_rules->first_candidate(bus, device, function, why);
    why = "the fixed address";
    return fixed_rom_candidate;
}

int rom_region_taken(uint8_t bus, uint8_t device, uint8_t function, uint32_t physical,
                     std::string& why)
{
    return current_rules ? current_rules->region_taken(bus, device, function, physical, why) : 0;
}

int host_refuses_mapping(uint32_t physical, uint32_t size, std::string& why)
{
    return current_rules ? current_rules->mapping_refused(physical, size, why) : 0;
}

int rom_region_decoded_by_bridge(uint8_t bus, uint8_t device, uint8_t function,
                                 uint32_t physical)
{
    return current_rules ? current_rules->decoded_by_bridge(bus, device, function, physical) : 0;
}

uint64_t platform_clock_ns()
{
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
                 "  MLOX640_SYSFS, MLOX640_DEVMEM, MLOX640_IOMEM\n"
                 "                  where the linux host finds the PCI devices,\n"
                 "                  physical memory and the kernel's resource list\n");
    // The linux host reaches a real board: there is no board file then.
    const char* host = std::getenv("MLOX640_HOST");
    if (host && std::strcmp(host, "linux") == 0) {
        std::fprintf(out, "Board: the real board in this PC (MLOX640_HOST=linux)\n");
        return;
    }
    const std::string board = emulated_board_path();
    std::fprintf(out, "Board file: %s\n",
                 board.empty() ? "none (neither MLOX640_BOARD nor HOME is set)" : board.c_str());
}

void start_platform(const char* program, bool look_only)
{
    started_program = program;
    const char* host = std::getenv("MLOX640_HOST");
    if (!host || !*host || std::strcmp(host, "emulator") == 0) {
        start_emulated_machine(program);
        return;
    }
    if (std::strcmp(host, "linux") == 0) {
        start_linux_host(program, look_only);
        return;
    }
    std::fprintf(stderr, "%s: MLOX640_HOST: unknown host %s (emulator or linux)\n", program, host);
    std::exit(1);
}
