// Finding and opening the board at start, closing it at a normal exit.
#pragma once

#include "platform/hardware_facts.h"

#include <cstdint>

// Register 0x10 read as a base address register: true for a memory BAR,
// with base its address (the four flag bits masked off); false for an I/O
// BAR (bit 0 set), whose CSRs are no memory to map.
bool memory_bar_base(uint32_t bar, uint32_t& base);

// Returns only with the flash window and the header buffer set; any failure
// prints its message and ends the program.
void bring_up_board();
void shut_down_board();
