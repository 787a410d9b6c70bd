// The block-wise formatter gives the same text as the byte-at-a-time one.
#include "convert/dcb_format.h"
#include "tests/convert/dcb_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes of the string are viewed in place as the unsigned bytes the formatter takes, so the
// string must outlive the pointer.
const unsigned char* data_of(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The reference text for bytes, without the closing text.
std::string reference_body(const std::string& bytes)
{
    // The reference always appends its closing text. Cutting the last dcb_closing_length
    // characters leaves the text the formatter is compared with.
    std::string text = reference_dcb(bytes);
    return text.substr(0, text.size() - dcb_closing_length);
}

TEST(DcbFormat, WholeTextMatchesTheReferenceForEveryShortLength)
{
    // The lengths 0 to 41 cover empty input, every remainder modulo 8, and five full lines plus
    // one byte.
    for (std::size_t count = 0; count <= 41; ++count) {
        std::string bytes = random_bytes(count, static_cast<unsigned>(count));
        std::string expected = reference_body(bytes);
        // Guard bytes after the text show any write past its end.
        std::vector<char> out(expected.size() + 64, '#');
        std::size_t length = format_dcb_text(data_of(bytes), count, out.data());
        EXPECT_EQ(std::string(out.data(), length), expected) << count << " bytes";
        EXPECT_EQ(dcb_text_length(count), expected.size()) << count << " bytes";
        EXPECT_EQ(std::string(out.begin() + static_cast<long>(length), out.end()), std::string(64, '#'))
            << count << " bytes";
    }
}

TEST(DcbFormat, EveryByteValueInLowerCaseHexadecimal)
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    // The buffer is exactly dcb_text_length long, so a length too short for the text would be
    // overrun.
    std::vector<char> out(dcb_text_length(bytes.size()));
    std::size_t length = format_dcb_text(data_of(bytes), bytes.size(), out.data());
    EXPECT_EQ(std::string(out.data(), length), reference_body(bytes));
}

TEST(DcbFormat, FilledLinesTakeBlockAfterBlockWithoutRefilling)
{
    constexpr std::size_t lines = 5;
    std::vector<char> out(lines * dcb_line_length);
    // The lines are filled once, then three different blocks are formatted into the same buffer.
    // Each must match its own reference, so every value the formatter writes must replace the
    // previous block's.
    fill_dcb_lines(out.data(), lines);
    for (unsigned block = 0; block < 3; ++block) {
        std::string bytes = random_bytes(lines * dcb_values_per_line, 100 + block);
        format_dcb_lines(data_of(bytes), lines, out.data());
        EXPECT_EQ(std::string(out.begin(), out.end()), reference_body(bytes)) << "block " << block;
    }
}

}  // namespace
