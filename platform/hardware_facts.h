// The QV4417 bridge's and the MLOX-640 board's fixed facts, each stated
// once: the bridge's identity, the configuration registers the system
// touches and their bits, the two windows onto the board, and the image
// numbers the shell's commands take. Both hosts and every layer above them
// read them here.
#pragma once

#include <cstdint>

// The bridge on the PCI bus.
constexpr uint16_t qv4417_vendor_id = 0x5156;
constexpr uint16_t qv4417_device_id = 0x4417;

// Its configuration registers.
constexpr uint8_t command_register = 0x04;
constexpr uint8_t csr_base_register = 0x10;
constexpr uint8_t rom_base_register = 0x30;

// The Command register's memory-space bit: the bridge answers in its memory
// ranges only while it is set.
constexpr uint8_t command_memory = 0x02;

// The expansion-ROM base register keeps only the address bits of a 16 MB
// window and the decode enable bit.
constexpr uint32_t rom_decode_enable = 1;
constexpr uint32_t rom_register_bits = 0xFF000001;

// The 16 MB expansion-ROM window, whose start holds the flash, and the
// 128 bytes of CSRs at the address in register 0x10.
constexpr uint32_t rom_window_size = 0x1000000;
constexpr uint32_t csr_window_size = 0x80;

// The first address past 32 bits: both windows must end below it (the
// base registers hold 32 bits), and so must every linear mapping.
constexpr uint64_t four_gb = 0x100000000;

// What a read returns where nothing decodes the address.
constexpr uint32_t floating_bus = 0xFFFFFFFF;

// The image numbers the shell takes: Program gives numbers up to
// highest_program_number, so that every image it writes can be listed
// (List shows numbers below listed_images) and deleted (Delete takes
// numbers below deletable_images), and none collides with the free-block
// mark or wraps onto another image.
constexpr int32_t highest_program_number = 30;
constexpr int32_t listed_images = 31;
constexpr int32_t deletable_images = 32;
