// What the AIF words at 0x0C and 0x28 of an image file say about where and
// how the board's boot loader runs the image.
#pragma once

#include <cstdint>

// The flash as the board sees it, the range the messages call Eprom.
constexpr uint32_t board_flash_start = 0x41000000;
constexpr uint32_t board_flash_last = 0x413FFFFF;
// The image header and the 128-byte AIF header before a non-executable
// image's code.
constexpr uint32_t aif_code_offset = 0xC0;

constexpr int aif_entry_word = 0x0C;
constexpr int aif_image_base = 0x28;

constexpr uint32_t entry_executable_aif = 0xEB00000E;
constexpr uint32_t entry_no_operation = 0xE1A00000;
constexpr uint32_t entry_branch_with_link = 0xEB000000;

// True when the word at 0x0C is a branch instruction (bits 25 and 27 set).
bool is_executable_aif(const uint8_t* aif);
// True when the image base lies inside the flash, both ends excluded.
bool image_base_in_flash(const uint8_t* aif);
// True for a non-executable image linked to run from the flash somewhere
// other than its code in the block whose image starts at flash offset.
bool image_base_mismatch(const uint8_t* aif, int32_t offset);
// The mismatch's three lines, from the ERROR line on.
void print_image_base_mismatch(const uint8_t* aif, int32_t offset);
