#include "convert/dcb_format.h"

#include <array>
#include <cstring>

namespace {

constexpr char line_opener[] = "\n\t DCB ";
constexpr std::size_t opener_length = sizeof line_opener - 1;
// Where the first digit of value k sits in a line: after the opener and "0x".
constexpr std::size_t value_stride = 5;  // "0xhh,"
constexpr std::size_t first_digit = opener_length + 2;

// The two lower-case hexadecimal digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t value = 0; value < 256; ++value)
        pairs[value] = {digits[value >> 4], digits[value & 15]};
    return pairs;
}();

// One whole line with every value 0x00; only the digits change per line.
constexpr std::array<char, dcb_line_length> line_template = [] {
    std::array<char, dcb_line_length> line{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < opener_length; ++i)
        line[at++] = line_opener[i];
    for (std::size_t k = 0; k < dcb_values_per_line; ++k) {
        if (k > 0)
            line[at++] = ',';
        line[at++] = '0';
        line[at++] = 'x';
        line[at++] = '0';
        line[at++] = '0';
    }
    return line;
}();
static_assert(line_template[first_digit] == '0' && line_template[first_digit - 1] == 'x');

inline void put_digits(char* at, unsigned char value)
{
    std::memcpy(at, hex_pairs[value].data(), 2);
}

}  // namespace

std::size_t dcb_text_length(std::size_t count)
{
    std::size_t lines = count / dcb_values_per_line;
    std::size_t rest = count % dcb_values_per_line;
    std::size_t length = lines * dcb_line_length;
    if (rest > 0)
        length += opener_length + rest * 4 + (rest - 1);
    return length;
}

void fill_dcb_lines(char* out, std::size_t lines)
{
    for (std::size_t line = 0; line < lines; ++line)
        std::memcpy(out + line * dcb_line_length, line_template.data(), dcb_line_length);
}

void format_dcb_lines(const unsigned char* in, std::size_t lines, char* out)
{
    char* digits = out + first_digit;
    for (std::size_t line = 0; line < lines; ++line) {
        put_digits(digits + 0 * value_stride, in[0]);
        put_digits(digits + 1 * value_stride, in[1]);
        put_digits(digits + 2 * value_stride, in[2]);
        put_digits(digits + 3 * value_stride, in[3]);
        put_digits(digits + 4 * value_stride, in[4]);
        put_digits(digits + 5 * value_stride, in[5]);
        put_digits(digits + 6 * value_stride, in[6]);
        put_digits(digits + 7 * value_stride, in[7]);
        in += dcb_values_per_line;
        digits += dcb_line_length;
    }
}

std::size_t format_dcb_text(const unsigned char* in, std::size_t count, char* out)
{
    std::size_t lines = count / dcb_values_per_line;
    fill_dcb_lines(out, lines);
    format_dcb_lines(in, lines, out);

    std::size_t rest = count % dcb_values_per_line;
    if (rest == 0)
        return lines * dcb_line_length;
    // The last short line: the opener and the first `rest` values of a line,
    // which the template already lays out with commas in between.
    char* last = out + lines * dcb_line_length;
    std::size_t length = opener_length + rest * 4 + (rest - 1);
    std::memcpy(last, line_template.data(), length);
    for (std::size_t k = 0; k < rest; ++k)
        put_digits(last + first_digit + k * value_stride, in[lines * dcb_values_per_line + k]);
    return lines * dcb_line_length + length;
}
