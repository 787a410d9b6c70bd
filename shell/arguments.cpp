// The argument queue that handlers take their words from, and the reading
// of numbers out of those words.
#include "shell/argument_queue.h"
#include "shell/command_shell.h"

#include <array>
#include <cctype>
#include <cstdint>

// Words of the current command after its command word, referring into the
// line buffer; one command has at most this many words, its name included.
static std::array<char*, 10> argument_queue{};
static int argument_count = 0;

void clear_arguments() { argument_count = 0; }

int add_argument(char* word)
{
    if (argument_count >= static_cast<int>(argument_queue.size()))
        return 0;
    argument_queue[static_cast<std::size_t>(argument_count)] = word;
    ++argument_count;
    return 1;
}

char* next_argument()
{
    if (argument_count <= 0)
        return nullptr;
    char* word = argument_queue[0];
    for (int i = 1; i < argument_count; ++i)
        argument_queue[static_cast<std::size_t>(i - 1)] = argument_queue[static_cast<std::size_t>(i)];
    --argument_count;
    return word;
}

bool is_decimal_number(const char* word)
{
    const char* p = word;
    if (*p == '+')
        ++p;
    if (*p == '\0')
        return false;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

int32_t read_number(const char* word)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(word);
    while (std::isspace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Held past the range of int32_t and clamped, so that a long run of
    // digits cannot overflow and still reads as out of range to a handler.
    constexpr int64_t limit = int64_t{INT32_MAX} + 1;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}
