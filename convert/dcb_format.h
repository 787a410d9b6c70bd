// DCB source text for a run of bytes: each byte as "0x%02x", eight to a
// "\n\t DCB " line, values joined by ",", the whole closed by "\n\t END\n".
//
// Whole lines are formatted into a buffer that already holds the fixed text
// of each line (fill_dcb_lines once, then format_dcb_lines for every block),
// so a block costs one table look-up and one two-byte store per input byte.
#pragma once

#include <cstddef>

constexpr std::size_t dcb_values_per_line = 8;
// "\n\t DCB " + 8 × "0xhh" + 7 × ","
constexpr std::size_t dcb_line_length = 7 + dcb_values_per_line * 4 + (dcb_values_per_line - 1);
constexpr char dcb_closing_text[] = "\n\t END\n";
constexpr std::size_t dcb_closing_length = sizeof dcb_closing_text - 1;

// Length of the text for count bytes that begin a line, closing text excluded.
std::size_t dcb_text_length(std::size_t count);

// Writes the fixed text of `lines` whole lines (openers, "0x" and commas)
// into out, which holds lines × dcb_line_length bytes.
void fill_dcb_lines(char* out, std::size_t lines);

// Puts the hexadecimal digits of lines × 8 bytes into lines already filled
// by fill_dcb_lines; nothing else in out changes.
void format_dcb_lines(const unsigned char* in, std::size_t lines, char* out);

// Writes the complete text for count bytes that begin a line (any count, a
// last short line included, closing text excluded); returns its length.
std::size_t format_dcb_text(const unsigned char* in, std::size_t count, char* out);
