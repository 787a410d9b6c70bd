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

void install_host(const host_operations* host)
{
    current_host = host;
}

uint64_t platform_clock_ns()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void print_platform_settings(std::FILE* out)
{
    const std::string board = emulated_board_path();
    std::fprintf(out,
                 "Settings (environment):\n"
                 "  MLOX640_HOST    emulator (the default) or linux, a real board in this PC\n"
                 "  MLOX640_BOARD   the emulated board's flash file\n"
                 "  MLOX640_FAULTS  faults of the emulated machine, comma-separated\n"
                 "  MLOX640_TRACE   a file to append every flash window access to\n"
                 "  MLOX640_SYSFS, MLOX640_DEVMEM, MLOX640_IOMEM\n"
                 "                  where the linux host finds the PCI devices,\n"
                 "                  physical memory and the kernel's resource list\n"
                 "Board file: %s\n",
                 board.empty() ? "none (neither MLOX640_BOARD nor HOME is set)" : board.c_str());
}

void start_platform(const char* program)
{
    started_program = program;
    const char* host = std::getenv("MLOX640_HOST");
    if (!host || !*host || std::strcmp(host, "emulator") == 0) {
        start_emulated_machine(program);
        return;
    }
    if (std::strcmp(host, "linux") == 0) {
        start_linux_host(program);
        return;
    }
    std::fprintf(stderr, "%s: MLOX640_HOST: unknown host %s (emulator or linux)\n", program, host);
    std::exit(1);
}
