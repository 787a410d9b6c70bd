#include "board/program_end.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int finish_program(int status)
{
    bool written = true;
    errno = 0;
    const int flushed = std::fflush(stdout);
    const int error = errno;
    if (flushed != 0 || std::ferror(stdout)) {
        // An earlier write may have failed with the buffer empty by now.
        std::fprintf(stderr, "%s: standard output: %s\n", program_name(),
                     flushed != 0 && error != 0 ? std::strerror(error) : "write error");
        written = false;
    }
    if (!finish_platform())
        written = false;
    return written ? status : 1;
}
