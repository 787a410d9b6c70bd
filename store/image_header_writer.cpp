// Building an image header for the boot loader and programming it.
#include "board/erase_skipping.h"
#include "board/flash.h"
#include "board/flash_signals.h"
#include "board/failure_report.h"
#include "store/aif_header.h"
#include "store/image_header.h"
#include "store/image_writer.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The header's word offsets in the order they are programmed: all but the
// image number and signature word in ascending order, then that word.
constexpr std::array<int, header_size / 4> header_write_order = {0,  8,  12, 16, 20, 24, 28, 32,
                                                                  36, 40, 44, 48, 52, 56, 60, header_number};

// Prints the classification and gives the entry instruction, or 0 for an
// image that cannot run where its block is.
int choose_entry_instruction(const uint8_t* aif, int32_t offset, uint32_t& entry)
{
    if (is_executable_aif(aif)) {
        std::printf("Image is Executable AIF file\n");
        std::printf("Image will execute from Flash\n");
        entry = entry_executable_aif;
        return 1;
    }
    std::printf("Image is non-executable AIF file\n");
    const uint32_t base = header_word(aif, aif_image_base);
    if (image_base_in_flash(aif)) {
        if (image_base_mismatch(aif, offset)) {
            print_image_base_mismatch(aif, offset);
            return 0;
        }
        std::printf("Image will execute from Flash\n");
        // Branch with link from the header's start to the code's start
        // plus the entry offset; the pipeline adds 8, hence 0xB8.
        entry = entry_branch_with_link + ((header_word(aif, aif_entry_word) + 0xB8) >> 2);
        return 1;
    }
    std::printf("The bootloader will copy this image to %x before executing it\n", base);
    std::printf("       Eprom is from 0x%x to 0x%x\n", board_flash_start, board_flash_last);
    entry = entry_no_operation;
    return 1;
}

}  // namespace

int32_t write_image_header(int32_t offset, const uint8_t* aif, int32_t number, const char* name,
                           uint32_t mask, int32_t length, uint32_t seed, int noboot)
{
    std::printf("Writing flash image header\n");
    std::memset(header_buffer, 0, header_size);
    uint32_t entry = 0;
    if (!choose_entry_instruction(aif, offset, entry))
        return -1;

    set_header_word(header_buffer, header_entry, entry);
    header_buffer[header_number] = static_cast<uint8_t>(number);
    header_buffer[5] = 0x55;
    header_buffer[6] = 0xAA;
    header_buffer[7] = 0x00;
    set_header_word(header_buffer, header_mask, mask);
    set_header_word(header_buffer, header_flags, static_cast<uint32_t>(noboot) & noboot_flag);
    std::memset(header_buffer + header_name, ' ', header_name_size);
    for (int at = 0; at < header_name_size && name[at] != '\0'; ++at)
        header_buffer[header_name + at] = static_cast<uint8_t>(name[at]);
    set_header_word(header_buffer, header_length, static_cast<uint32_t>(length) + header_size);
    set_header_word(header_buffer, header_checksum, 0);

    // The checksum word makes header and data words sum to 0.
    uint32_t sum = seed;
    for (int at = 0; at < header_size; at += 4)
        sum += header_word(header_buffer, at);
    set_header_word(header_buffer, header_checksum, 0 - sum);

    // The word with the signature goes last: a header that reaches the
    // flash only in part then has no signature, and claims no block. The
    // block is erased, so words of all ones need no program.
    for (const int at : header_write_order) {
        if (flash_command_stopped())
            return -1;
        if (!program_flash_word_into_erased(offset + at, header_word(header_buffer, at))) {
            print_failure("ERROR: writing flash header at offset 0x%x (%d)\n", offset + at, offset + at);
            return -1;
        }
    }
    std::printf("padding is %d bytes\n", 0);
    return offset + header_size;
}
