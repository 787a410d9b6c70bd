// Finding and opening the board at start, closing it at a normal exit.
#pragma once

#include <cstdint>

constexpr uint16_t qv4417_vendor_id = 0x5156;
constexpr uint16_t qv4417_device_id = 0x4417;

// Returns only with the flash window and the header buffer set; any failure
// prints its message and ends the program.
void bring_up_board();
void shut_down_board();
