/*
 * Finds a place in physical address space for the bridge's expansion-ROM window: candidates from
 * rom_first_candidate up to rom_search_limit, stepped by the window's size, are mapped one at a
 * time, and the first whose fresh mapping reads the floating bus is kept. try_rom_region judges a
 * single candidate and unmaps it when something answers there. search_rom_region walks the
 * candidates and reports each one to a callback. place_rom_window runs the search with the
 * printing callback and hands any failure to stop_bring_up.
 */
#include "board/rom_region.h"

#include "board/bring_up_messages.h"
#include "pci/physical_map.h"
#include "platform/platform.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Bring-up's progress line for each candidate, overwritten by the next.
void show_scanning(uint32_t candidate, region_state, const std::string&)
{
    // The "\r" without a newline puts the cursor back at the line's start, so the next candidate
    // overwrites this one; the flush is needed because no newline pushes the text out.
    std::printf("scanning region 0x%08X\r", candidate);
    std::fflush(stdout);
}

// "16 MB", from the window's size.
std::string window_size_text()
{
    // The shift gives whole megabytes, so a size of 0x1000000 reads "16 MB".
    return std::to_string(rom_window_size >> 20) + " MB";
}

}  // namespace

std::string hex_address(uint32_t address)
{
    // Eleven bytes hold "0x", eight digits and the terminating NUL.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, address);
    return text;
}

region_state try_rom_region(uint32_t candidate, uint32_t& window, std::string& why)
{
    why.clear();
    uint32_t linear = 0;
    if (!map_physical(candidate, rom_window_size, linear))
        return region_state::unmappable;
    // The bridge does not decode the window yet, so a fresh mapping of a
    // free region reads as the floating bus; anything else there means some
    // other device owns the region.
    uint32_t first_word = read_linear_word(linear);
    if (first_word == floating_bus) {
        window = linear;
        return region_state::free;
    }
    // Only a free region stays mapped; the caller gets no window for one that answers.
    unmap_physical(linear, rom_window_size);
    char text[48];
    std::snprintf(text, sizeof text, "its first word reads 0x%08" PRIX32, first_word);
    why = text;
    return region_state::answers;
}

region_state search_rom_region(uint32_t& candidate, uint32_t& window, region_seen seen)
{
    // candidate is the caller's own variable, so after the loop it holds the last candidate tried;
    // when every candidate answers it ends at rom_search_limit.
    for (candidate = rom_first_candidate; candidate < rom_search_limit;
         candidate += rom_window_size) {
        std::string why;
        const region_state state = try_rom_region(candidate, window, why);
        seen(candidate, state, why);
        if (state != region_state::answers)
            return state;
    }
    return region_state::answers;
}

uint32_t place_rom_window(uint32_t& window)
{
    uint32_t candidate = 0;
    // For an unmappable result, candidate names the refused region in the reason.
    switch (search_rom_region(candidate, window, show_scanning)) {
    case region_state::free:
        return candidate;
    case region_state::unmappable:
        stop_bring_up(rom_map_refused_message, bring_up_problem::window_unmappable,
                      "the " + window_size_text() + " window at " + hex_address(candidate) +
                          " could not be mapped");
    case region_state::answers:
        break;
    }
    // Reached only when every candidate answered.
    stop_bring_up(no_rom_region_message, bring_up_problem::no_free_window,
                  "no free " + window_size_text() + " region for the window from " +
                      hex_address(rom_first_candidate) + " below " + hex_address(rom_search_limit));
}
