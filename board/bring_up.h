// Finding and opening the board at start, closing it at a normal exit.
#pragma once

#include <cstdint>

constexpr uint16_t qv4417_vendor_id = 0x5156;
constexpr uint16_t qv4417_device_id = 0x4417;

constexpr uint8_t csr_base_register = 0x10;
constexpr uint8_t rom_base_register = 0x30;
constexpr uint32_t rom_decode_enable = 1;
constexpr uint32_t csr_window_size = 0x80;

// Register 0x10 read as a base address register: 1 for a memory BAR, with
// base its address (the four flag bits masked off); 0 for an I/O BAR
// (bit 0 set), whose CSRs are no memory to map.
int memory_bar_base(uint32_t bar, uint32_t& base);

// Returns only with the flash window and the header buffer set; any failure
// prints its message and ends the program.
void bring_up_board();
void shut_down_board();
