/*
 * Writes a buffer out in full through a descriptor, and reads the umask by setting it to zero and
 * straight back.
 */
#include "platform/file_descriptor.h"

#include <cerrno>

#include <sys/stat.h>

bool write_all(int fd, const uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = write(fd, bytes, size);
        // An interrupted write is tried again, and a write of zero bytes counts as a failure so
        // the loop cannot spin.
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

mode_t current_umask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}
