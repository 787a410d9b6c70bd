// The programs' lines on standard error that say why a file failed:
// "PROGRAM: PATH: REASON". The reason is the system's wording or the
// programs' own; a test checks the path and that a reason is there.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Whether text is exactly one such line for program and path.
inline ::testing::AssertionResult is_reason_line(const std::string& text, const std::string& program,
                                                 const std::string& path)
{
    const std::string start = program + ": " + path + ": ";
    if (text.rfind(start, 0) != 0)
        return ::testing::AssertionFailure() << "\"" << text << "\" does not begin with \"" << start << "\"";
    if (text.size() <= start.size() + 1 || text.back() != '\n' ||
        text.find('\n') != text.size() - 1)
        return ::testing::AssertionFailure() << "\"" << text << "\" is not one line with a reason";
    return ::testing::AssertionSuccess();
}
