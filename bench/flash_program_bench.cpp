// Cost of the flash word operations on the emulated board: programs all
// 4 MB with program_flash_word and erases all 16 blocks with
// erase_flash_block, trace off, and prints nanoseconds per word and per
// block, so that the status poll's clock handling shows beside the bare bus.
//
//   flash_program_bench [rounds]     (default 5; the best round is printed)
#include "board/flash.h"
#include "pci/pci_bios.h"
#include "pci/physical_map.h"
#include "platform/emulated/machine.h"
#include "platform/hardware_facts.h"
#include "store/image_header.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr uint32_t rom_address = 0xB0000000;
constexpr int32_t words = static_cast<int32_t>(emulated_flash_size / 4);

// This thread's processor time, so that waits for a shared core do not count.
uint64_t cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void open_board(std::vector<uint8_t>& flash)
{
    flash.assign(emulated_flash_size, 0xFF);
    install_emulated_machine(flash.data(), {});
    uint32_t window = 0;
    if (!map_physical(rom_address, rom_window_size, window)) {
        std::fprintf(stderr, "flash_program_bench: the window could not be mapped\n");
        std::exit(1);
    }
    pci_write_config_dword(0, 12, 0, rom_base_register, rom_address | rom_decode_enable);
    flash_window = window;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<uint8_t> flash;
    double best_program = 1e18;
    double best_erase = 1e18;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        open_board(flash);
        uint64_t start = cpu_ns();
        for (int32_t word = 0; word < words; ++word)
            failures += 1 - program_flash_word(word * 4, static_cast<uint32_t>(word) * 0x9E3779B9u);
        const double program_ns = static_cast<double>(cpu_ns() - start) / words;
        start = cpu_ns();
        for (int32_t block = 0; block < flash_blocks; ++block)
            failures += 1 - erase_flash_block(block);
        const double erase_ns = static_cast<double>(cpu_ns() - start) / flash_blocks;
        if (program_ns < best_program)
            best_program = program_ns;
        if (erase_ns < best_erase)
            best_erase = erase_ns;
    }
    std::printf("program_flash_word over 4 MB, busy=1, best of %d rounds, processor time\n", rounds);
    std::printf("program        %8.1f ns/word\n", best_program);
    std::printf("erase          %8.1f ns/block (256 KB)\n", best_erase);
    if (failures != 0) {
        std::printf("%d operations failed\n", failures);
        return 1;
    }
    return 0;
}
