#include "board/rom_region.h"

#include "pci/physical_map.h"
#include "platform/platform.h"

#include <cinttypes>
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

region_state try_rom_region(const pci_location& bridge, uint32_t candidate, uint32_t& window,
                            std::string& why)
{
    why.clear();
    // RAM, firmware or another device's range: not even mapped, since a
    // read there is no test (RAM would not float) and may have effects.
    if (rom_region_taken(bridge.bus, bridge.device, bridge.function, candidate, why))
        return region_state::claimed;
    uint32_t linear = 0;
    if (!map_physical(candidate, rom_window_size, linear))
        return region_state::unmappable;
    // The bridge's own window, still decoded since an earlier run: the
    // flash answers there, which is no sign of another device.
    if (rom_region_decoded_by_bridge(bridge.bus, bridge.device, bridge.function, candidate)) {
        why = "the bridge already decodes it (an earlier run left it so)";
        window = linear;
        return region_state::free;
    }
    // The bridge does not decode the window yet, so a fresh mapping of a
    // free region reads as the floating bus; anything else there means some
    // other device owns the region.
    uint32_t first_word = read_linear_word(linear);
    if (first_word == floating_bus) {
        window = linear;
        return region_state::free;
    }
    unmap_physical(linear, rom_window_size);
    char text[48];
    std::snprintf(text, sizeof text, "its first word reads 0x%08" PRIX32, first_word);
    why = text;
    return region_state::answers;
}

uint32_t place_rom_window(const pci_location& bridge, uint32_t& window)
{
    std::string how;
    for (uint32_t candidate = first_rom_candidate(bridge.bus, bridge.device, bridge.function, how);
         candidate < rom_search_limit; candidate += rom_window_size) {
        std::printf("scanning region 0x%08X\r", candidate);
        std::fflush(stdout);
        std::string why;
        switch (try_rom_region(bridge, candidate, window, why)) {
        case region_state::free:
            return candidate;
        case region_state::unmappable:
            stop("ouch ! unable to allocate DPMI memory to map ROM\n");
        case region_state::claimed:
            std::fprintf(stderr, "%s: passing over region 0x%08X: %s\n", program_name(),
                         candidate, why.c_str());
            std::fflush(stderr);
            break;
        case region_state::answers:
            break;
        }
    }
    stop("ouch ! unable to locate available memory for ROM\n");
}
