// Small pieces that the Linux host's readers of kernel files share.
#pragma once

#include <unistd.h>

// Closes a file descriptor when it goes.
struct file_descriptor {
    int fd;
    explicit file_descriptor(int value) : fd(value) {}
    ~file_descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
};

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
