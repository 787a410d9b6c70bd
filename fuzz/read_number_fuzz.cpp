// read_number over any word, against the C library's decimal conversion
// clamped to 32 bits: white space, a sign, digits, and 0 when there are none.
#include "shell/command_shell.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<char> word(data, data + size);
    word.push_back('\0');
    const int32_t got = read_number(word.data());

    errno = 0;
    long long wide = std::strtoll(word.data(), nullptr, 10);
    if (wide > INT32_MAX)
        wide = INT32_MAX;
    if (wide < INT32_MIN)
        wide = INT32_MIN;
    if (got != static_cast<int32_t>(wide)) {
        std::fprintf(stderr, "read_number(\"%s\") = %d, expected %lld\n", word.data(), got, wide);
        std::abort();
    }
    return 0;
}
