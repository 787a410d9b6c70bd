#include "board/rom_region.h"

#include "pci/physical_map.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void stop(const char* message)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace

uint32_t place_rom_window(uint32_t& window)
{
    // The bridge does not decode the window yet, so a fresh mapping of a
    // free region reads as the floating bus; anything else there means some
    // other device owns the region.
    for (uint32_t candidate = first_rom_candidate; candidate < rom_search_limit;
         candidate += rom_window_size) {
        std::printf("scanning region 0x%08X\r", candidate);
        std::fflush(stdout);
        uint32_t linear = 0;
        if (!map_physical(candidate, rom_window_size, linear))
            stop("ouch ! unable to allocate DPMI memory to map ROM\n");
        if (read_linear_word(linear) == floating_bus) {
            window = linear;
            return candidate;
        }
        unmap_physical(linear, rom_window_size);
    }
    stop("ouch ! unable to locate available memory for ROM\n");
}
