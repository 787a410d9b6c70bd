// Link-time seams (-Wl,--wrap): the programs' code calls exit, fopen and
// open as always; the linker sends those calls here first.
#include "fuzz/fuzz_board.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>

std::jmp_buf exit_return;
bool seams_armed = false;
std::vector<std::string> kept_files;

extern "C" {

[[noreturn]] void __real_exit(int status);
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fopen64(const char* path, const char* mode);
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);

[[noreturn]] void __wrap_exit(int status)
{
    if (seams_armed) {
        seams_armed = false;
        std::longjmp(exit_return, status + 1);
    }
    __real_exit(status);
}

static bool refused(const char* path, const char* mode)
{
    if (std::strchr(path, '/') != nullptr || std::strstr(path, "..") != nullptr)
        return true;
    if (std::strpbrk(mode, "wa+") == nullptr)
        return false;
    for (const std::string& name : kept_files)
        if (name == path)
            return true;
    return false;
}

std::FILE* __wrap_fopen(const char* path, const char* mode)
{
    if (seams_armed && refused(path, mode)) {
        errno = EACCES;
        return nullptr;
    }
    return __real_fopen(path, mode);
}

std::FILE* __wrap_fopen64(const char* path, const char* mode)
{
    if (seams_armed && refused(path, mode)) {
        errno = EACCES;
        return nullptr;
    }
    return __real_fopen64(path, mode);
}

// The stdio mode that open's flags amount to, for the same test as fopen.
static const char* mode_of(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0 ? "w" : "r";
}

static mode_t mode_argument(int flags, std::va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// open and open64 take the same test; the mode follows the flags only when
// a file may be created.
static int seamed_open(int (*real)(const char*, int, ...), const char* path, int flags, std::va_list arguments)
{
    const mode_t mode = mode_argument(flags, arguments);
    if (seams_armed && refused(path, mode_of(flags))) {
        errno = EACCES;
        return -1;
    }
    return real(path, flags, mode);
}

int __wrap_open(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const int fd = seamed_open(__real_open, path, flags, arguments);
    va_end(arguments);
    return fd;
}

int __wrap_open64(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const int fd = seamed_open(__real_open64, path, flags, arguments);
    va_end(arguments);
    return fd;
}

}  // extern "C"
