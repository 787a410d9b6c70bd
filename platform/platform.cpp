#include "platform/platform.h"

#include "platform/emulated/machine.h"
#include "platform/linux/host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const host_operations* current_host = nullptr;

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

void start_platform(const char* program)
{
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
