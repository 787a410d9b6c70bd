// Choosing where in physical address space the bridge's expansion-ROM
// window goes: the first 16 MB region from 0xB0000000 up that nothing else
// answers in.
#pragma once

#include <cstdint>

constexpr uint32_t first_rom_candidate = 0xB0000000;
constexpr uint32_t rom_search_limit = 0xF0000000;
constexpr uint32_t rom_window_size = 0x1000000;

// What a read returns where nothing decodes the address.
constexpr uint32_t floating_bus = 0xFFFFFFFF;

// Maps the first free candidate and returns its physical address, with
// window set to the mapping's linear address. Prints one "scanning region"
// line per candidate; a refused mapping or no free region ends the program.
uint32_t place_rom_window(uint32_t& window);
