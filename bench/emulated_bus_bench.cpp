// Cost of the emulated bus: programs all 4 MB of the flash word by word
// through the platform layer with the exact accesses of a word program,
// and prints nanoseconds per word, with the trace off, into a vector (as
// tests keep it) and into a file (as MLOX640_TRACE writes it; /dev/null, so
// that the disk does not count).
//
//   emulated_bus_bench [rounds]     (default 5; the best round is printed)
#include "platform/emulated/machine.h"
#include "platform/emulated/state.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr uint32_t rom_address = 0xB0000000;
constexpr uint32_t window_size = 0x1000000;
constexpr uint32_t words = emulated_flash_size / 4;

// The processor time of this thread: on a machine shared with other work
// it counts what the bus costs and not the waits for a core.
uint64_t cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint32_t open_window()
{
    register_block map{0x0800, rom_address >> 16, rom_address & 0xFFFF, 0, window_size >> 16, window_size & 0xFFFF, 0};
    software_interrupt(0x31, map);
    register_block enable{0xB10D, 12 << 3, rom_address | 1, 0, 0, 0x30, 0};
    software_interrupt(0x1A, enable);
    if (map.carry || enable.carry) {
        std::fprintf(stderr, "emulated_bus_bench: the window could not be opened\n");
        std::exit(1);
    }
    return (map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF);
}

// One word program as the tools do it; the number of status rounds.
uint32_t program_word(uint32_t window, uint32_t address, uint32_t value)
{
    read_linear_word(window);
    write_linear_word(address, 0x40404040);
    read_linear_word(window);
    write_linear_word(address, value);
    uint32_t rounds = 0;
    uint32_t status;
    do {
        read_linear_word(window);
        write_linear_word(address, 0x70707070);
        status = read_linear_word(address);
        ++rounds;
    } while ((status & 0x80808080) != 0x80808080);
    read_linear_word(window);
    write_linear_word(window, 0xFFFFFFFF);
    return rounds;
}

struct outcome {
    double ns_per_word;  // processor time
    double wall_ns_per_word;
    double accesses_per_word;
};

outcome program_flash(std::vector<uint8_t>& flash, std::vector<bus_access>* trace, std::FILE* trace_file)
{
    flash.assign(emulated_flash_size, 0xFF);
    if (trace_file)
        install_emulated_machine_with_file(flash.data(), {}, trace_file);
    else
        install_emulated_machine(flash.data(), {}, trace);
    const uint32_t window = open_window();
    uint64_t rounds = 0;
    const uint64_t start = cpu_ns();
    const uint64_t wall_start = platform_clock_ns();
    for (uint32_t k = 0; k < words; ++k) {
        rounds += program_word(window, window + 4 * k, k * 2654435761u);
        if (trace && trace->size() > (1u << 20))
            trace->clear();  // keeps memory bounded; the appending is what counts
    }
    const uint64_t elapsed = cpu_ns() - start;
    const uint64_t wall = platform_clock_ns() - wall_start;
    // Check that the work was done, so that nothing is optimised away.
    for (uint32_t k = 0; k < words; k += 4097) {
        const uint32_t expected = k * 2654435761u;
        const uint32_t got = read_linear_word(window + 4 * k);
        if (got != expected) {
            std::fprintf(stderr, "emulated_bus_bench: word %u reads %08x, not %08x\n", k, got, expected);
            std::exit(1);
        }
    }
    // Dummy, setup, dummy, data, the rounds of three, dummy, read array.
    return {static_cast<double>(elapsed) / words, static_cast<double>(wall) / words, 6.0 + 3.0 * static_cast<double>(rounds) / words};
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: emulated_bus_bench [rounds]\n");
        return 2;
    }
    std::vector<uint8_t> flash;
    std::vector<bus_access> trace;
    trace.reserve(1u << 21);
    std::FILE* null_file = std::fopen("/dev/null", "w");
    if (!null_file) {
        std::perror("emulated_bus_bench: /dev/null");
        return 1;
    }
    std::setvbuf(null_file, nullptr, _IOFBF, 1 << 20);
    struct variant {
        const char* name;
        std::vector<bus_access>* trace;
        std::FILE* trace_file;
    };
    const variant variants[] = {
        {"trace off", nullptr, nullptr},
        {"trace into a vector", &trace, nullptr},
        {"trace into a file", nullptr, null_file},
    };
    std::printf("programming %u words (4 MB) word by word, busy=1, best of %d rounds, processor time\n", words,
                rounds);
    for (const variant& v : variants) {
        outcome best{1e30, 0, 0};
        for (int round = 0; round < rounds; ++round) {
            const outcome o = program_flash(flash, v.trace, v.trace_file);
            if (o.ns_per_word < best.ns_per_word)
                best = o;
        }
        std::printf("%-20s %7.1f ns/word  %5.2f ns/access  (%.1f accesses/word; wall %.1f ns/word)\n", v.name,
                    best.ns_per_word, best.ns_per_word / best.accesses_per_word, best.accesses_per_word,
                    best.wall_ns_per_word);
    }
    return 0;
}
