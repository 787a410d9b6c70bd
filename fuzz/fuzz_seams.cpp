// Link-time seams (-Wl,--wrap): the programs' code calls exit and fopen as
// always; the linker sends those calls here first.
#include "fuzz/fuzz_board.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

std::jmp_buf exit_return;
bool seams_armed = false;
std::vector<std::string> kept_files;

extern "C" {

[[noreturn]] void __real_exit(int status);
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fopen64(const char* path, const char* mode);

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

}  // extern "C"
