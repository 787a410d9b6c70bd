// Classifying an image file by its AIF words.
#include "store/aif_header.h"
#include "board/failure_report.h"

#include "store/image_header.h"

#include <cstdio>

bool is_executable_aif(const uint8_t* aif)
{
    constexpr uint32_t branch_bits = 0x0A000000;
    return (header_word(aif, aif_entry_word) & branch_bits) == branch_bits;
}

bool image_base_in_flash(const uint8_t* aif)
{
    const uint32_t base = header_word(aif, aif_image_base);
    return base > board_flash_start && base < board_flash_last;
}

// The boot loader runs such an image in place, so its base has to be where
// its code lands in the flash; the high byte is the board's and not tested.
bool image_base_mismatch(const uint8_t* aif, int32_t offset)
{
    if (is_executable_aif(aif) || !image_base_in_flash(aif))
        return false;
    const uint32_t code = static_cast<uint32_t>(offset) + aif_code_offset;
    return (header_word(aif, aif_image_base) & 0xFFFFFF) != code;
}

void print_image_base_mismatch(const uint8_t* aif, int32_t offset)
{
    print_failure("ERROR: image base address is in ROM but does not match address of flash block\n");
    std::printf("       Image base address = 0x%x\n", header_word(aif, aif_image_base));
    std::printf("       Expected start of image = 0x??%06x\n",
                static_cast<uint32_t>(offset) + aif_code_offset);
}
