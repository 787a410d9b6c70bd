// The one-line description of an image header.
#include "store/image_header.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// One header's fields and the exact line print_image_line should give for them; the name must hold
// exactly 16 bytes, which the loop asserts before copying it in.
struct line_case {
    const char* what;
    uint8_t number;
    std::string name;  // exactly 16 bytes
    uint32_t length;
    uint32_t mask;
    uint32_t flags;
    std::string line;
};

TEST(ImageLine, DescribesTheHeader)
{
    using namespace std::string_literals;
    // The NUL case builds its name and line with the "s" suffix, because a plain const char* would
    // stop at the first NUL and fail the 16-byte check. The last two cases show that only bit 0 of
    // the flags prints "Noboot", and that length 0xFFFFFFFF comes out as -1.
    const line_case cases[] = {
        {"noboot image", 3, "boot            ", 264, 0x4, 1,
         "Image 3 \"boot            \" Length 264 bytes, Map 0x00000004 Noboot\n"},
        {"bootable image", 200, "0123456789abcdef", 0x40000 + 64, 0x8001, 0,
         "Image 200 \"0123456789abcdef\" Length 262208 bytes, Map 0x00008001\n"},
        {"NUL bytes go out as stored", 0, "ab\0d\0           "s, 64, 0x1, 0,
         "Image 0 \"ab\0d\0           \" Length 64 bytes, Map 0x00000001\n"s},
        {"only bit 0 of the flags counts", 7, "x               ", 70, 0x2, 0xFFFFFFFE,
         "Image 7 \"x               \" Length 70 bytes, Map 0x00000002\n"},
        {"the length is signed", 255, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 0xFFFFFFFF,
         0xFFFFFFFF, 0xFFFFFFFF,
         "Image 255 \"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\" Length -1 bytes, "
         "Map 0xffffffff Noboot\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.name.size(), 16u);
        // Zero-initialised, so any header field a case does not set reads as 0.
        std::array<uint8_t, 64> header{};
        header[header_number] = c.number;
        for (std::size_t i = 0; i < 16; ++i)
            header[header_name + i] = static_cast<uint8_t>(c.name[i]);
        set_header_word(header.data(), header_length, c.length);
        set_header_word(header.data(), header_mask, c.mask);
        set_header_word(header.data(), header_flags, c.flags);
        testing::internal::CaptureStdout();
        print_image_line(header.data());
        // Flushes anything the C stream still buffers, so that it lands in the captured output
        // before the capture is read.
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

}  // namespace
