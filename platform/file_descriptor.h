// The one owner of an open file descriptor, for every module that holds
// one within a run of its code: it closes the descriptor on every way out.
// Descriptors that stay open for the whole program (the board file, the
// board time file, the device lock) are held in plain variables instead, so
// that they are still open while exit handlers and signal handlers use them.
// Also the two helpers of the files written through a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>
#include <unistd.h>

struct file_descriptor {
    int fd;
    explicit file_descriptor(int value = -1) : fd(value) {}
    ~file_descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;

    // Hands the descriptor on (to fdopen, or to a caller that keeps it) and
    // forgets it.
    int release()
    {
        const int value = fd;
        fd = -1;
        return value;
    }
    // Closes it now; false, with errno set by close, when the close
    // reported an error (for a file written through it: not every byte may
    // have reached the disk).
    bool close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result == 0;
    }
};

// Writes all size bytes, again after an interrupted or partial write; false
// with errno set when a write fails or writes nothing.
bool write_all(int fd, const uint8_t* bytes, std::size_t size);

// The process's file mode creation mask, read without changing it.
mode_t current_umask();
