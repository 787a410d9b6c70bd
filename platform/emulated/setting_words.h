// The emulated machine's list settings (MLOX640_FAULTS,
// MLOX640_BOARD_TIMING): comma-separated words.
#pragma once

#include <string_view>

// Takes the next word off the front of rest; false when none is left.
// Empty words (a doubled or trailing comma) say nothing and are passed over.
inline bool next_setting_word(std::string_view& rest, std::string_view& word)
{
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        word = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (!word.empty())
            return true;
    }
    return false;
}
