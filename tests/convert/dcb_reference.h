// The byte-at-a-time definition of DCB source, written plainly, against
// which the converter's block-wise output is checked.
#pragma once

#include <cstdio>
#include <string>

inline std::string reference_dcb(const std::string& bytes)
{
    std::string text;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        text += n % 8 == 0 ? "\n\t DCB " : ",";
        char value[8];
        std::snprintf(value, sizeof value, "0x%02x", static_cast<unsigned char>(bytes[n]));
        text += value;
    }
    text += "\n\t END\n";
    return text;
}

// Reproducible bytes of every value.
inline std::string random_bytes(std::size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}
