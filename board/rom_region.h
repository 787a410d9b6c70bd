// Choosing where in physical address space the bridge's expansion-ROM
// window goes, on a host without a real bridge (the emulated machine): the
// first 16 MB region from 0xB0000000 up that nothing answers in. A host
// that drives a real bridge takes the window the kernel gave instead.
#pragma once

#include "platform/hardware_facts.h"

#include <cstdint>
#include <string>

constexpr uint32_t rom_first_candidate = 0xB0000000;
constexpr uint32_t rom_search_limit = 0xF0000000;

// What one candidate region turned out to be.
enum class region_state {
    free,        // mapped, and nothing answered in it
    answers,     // a fresh mapping read something: another device is there
    unmappable,  // the host refused the mapping
};

// Looks at the 16 MB region at candidate for the bridge. When it is free,
// window holds the mapping's linear address; otherwise nothing stays mapped.
// why says what answered (empty for a free or an unmappable region; the
// host reports its own refusals).
region_state try_rom_region(uint32_t candidate, uint32_t& window, std::string& why);

// Told of each candidate the search tried, with what it turned out to be
// and why (as try_rom_region gives them).
using region_seen = void (*)(uint32_t candidate, region_state state, const std::string& why);

// The search for the window, shared by bring-up and the probe: tries the
// candidates from rom_first_candidate up, in steps of the window's size,
// below rom_search_limit, telling seen of each, and stops at the first
// that is free or unmappable. Returns that one's state with candidate set
// (and, when free, window mapped as try_rom_region leaves it), or answers
// when every candidate answered.
region_state search_rom_region(uint32_t& candidate, uint32_t& window, region_seen seen);

// "0x" and the address's eight upper-case digits, as bring-up's reasons
// name addresses.
std::string hex_address(uint32_t address);

// Maps the first free candidate and returns its physical address, with
// window set to the mapping's linear address. Prints one "scanning region"
// line per candidate; a refused mapping or no free region ends the
// program.
uint32_t place_rom_window(uint32_t& window);
