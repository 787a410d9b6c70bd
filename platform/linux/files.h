// Small pieces that the Linux host's readers of kernel files share.
#pragma once

#include "platform/file_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The value of a hexadecimal digit, or -1.
inline int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the hexadecimal digits at line[at] on, moving at past them; false
// when there are none or more than 16, so that the value never wraps.
inline bool parse_hex(const std::string& line, size_t& at, uint64_t& value)
{
    const size_t start = at;
    value = 0;
    while (at < line.size() && hex_digit(line[at]) >= 0) {
        if (at - start == 16)
            return false;
        value = value * 16 + static_cast<uint64_t>(hex_digit(line[at]));
        ++at;
    }
    return at > start;
}
