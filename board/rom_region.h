// Choosing where in physical address space the bridge's expansion-ROM
// window goes: the first 16 MB region from the host's first candidate up
// that nothing else owns or answers in.
#pragma once

#include "pci/pci_bios.h"

#include <cstdint>
#include <string>

constexpr uint32_t rom_search_limit = 0xF0000000;
constexpr uint32_t rom_window_size = 0x1000000;

// What a read returns where nothing decodes the address.
constexpr uint32_t floating_bus = 0xFFFFFFFF;

// What one candidate region turned out to be.
enum class region_state {
    free,        // mapped, and nothing answered in it
    claimed,     // the host knows it belongs to something else; not mapped
    answers,     // a fresh mapping read something: another device is there
    unmappable,  // the host refused the mapping
};

// Looks at the 16 MB region at candidate for the bridge. When it is free,
// window holds the mapping's linear address; otherwise nothing stays mapped.
// why says what was found (empty for a refused mapping, which the host
// reports itself, and for a plain free region).
region_state try_rom_region(const pci_location& bridge, uint32_t candidate, uint32_t& window,
                            std::string& why);

// Maps the first free candidate and returns its physical address, with
// window set to the mapping's linear address. Prints one "scanning region"
// line per candidate, and on standard error the reason for each region the
// host knows to be taken; a refused mapping or no free region ends the
// program.
uint32_t place_rom_window(const pci_location& bridge, uint32_t& window);
