// Small pieces that the Linux host's readers of kernel files share.
#pragma once

#include "platform/file_descriptor.h"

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
