/*
 * Packs and unpacks the header's four-byte words least significant byte first, and tells a header
 * by three fixed bytes.
 */
#include "store/image_header.h"

uint8_t* header_buffer = nullptr;

uint32_t header_word(const uint8_t* header, int at)
{
    // Bytes 01 02 03 04 from at give 0x04030201.
    return static_cast<uint32_t>(header[at]) | static_cast<uint32_t>(header[at + 1]) << 8 |
           static_cast<uint32_t>(header[at + 2]) << 16 | static_cast<uint32_t>(header[at + 3]) << 24;
}

void set_header_word(uint8_t* header, int at, uint32_t value)
{
    // Each cast keeps the low 8 bits, so this undoes header_word.
    header[at] = static_cast<uint8_t>(value);
    header[at + 1] = static_cast<uint8_t>(value >> 8);
    header[at + 2] = static_cast<uint8_t>(value >> 16);
    header[at + 3] = static_cast<uint8_t>(value >> 24);
}

// Only the signature bytes count: number, mask, length and checksum are
// not looked at.
bool header_is_valid(const uint8_t* header)
{
    // Bytes 5 to 7 share the word at header_number with the image number.
    return header[5] == 0x55 && header[6] == 0xAA && header[7] == 0x00;
}
