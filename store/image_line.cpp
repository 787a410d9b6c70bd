// The one-line description of an image header.
#include "store/image_header.h"

#include <cstdio>

void print_image_line(const uint8_t* header)
{
    std::printf("Image %d \"", header[header_number]);
    // Every name byte goes out as stored, a zero byte as a NUL character.
    for (int at = header_name; at < header_name + header_name_size; ++at)
        std::printf("%c", header[at]);
    std::printf("\" Length %d bytes", static_cast<int32_t>(header_word(header, header_length)));
    std::printf(", Map 0x%08x", header_word(header, header_mask));
    if (header_word(header, header_flags) & noboot_flag)
        std::printf(" Noboot");
    std::printf("\n");
}
