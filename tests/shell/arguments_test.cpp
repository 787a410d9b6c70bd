/*
 * Tests two parsing helpers of the command shell. read_number is checked against a table of words
 * and the values they give. next_argument is fed by dispatching a line whose first word names no
 * command; it then hands out the remaining words, one per call.
 */
#include "shell/command_shell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct number_case {
    const char* word;
    int32_t value;
};

TEST(ReadNumber, ReadsTheDecimalNumberAtTheStartOfAWord)
{
    // A case with whitespace, a case with a sign and the run of digits, stopping at the first
    // other character. So "3.9" gives 3, "0x10" gives 0, and a word with no digits gives 0.
    const number_case cases[] = {
        {"0", 0},
        {"7", 7},
        {"15", 15},
        {"254", 254},
        {"+3", 3},
        {"-1", -1},
        {"\f\v 12", 12},
        {"12abc", 12},
        {"3.9", 3},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-4", 0},
        {"0x10", 0},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        // Too many digits stay out of range instead of wrapping into it.
        {"2147483648", INT32_MAX},
        {"4294967296", INT32_MAX},
        {"99999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999999", INT32_MIN},
    };
    for (const number_case& c : cases)
        EXPECT_EQ(read_number(c.word), c.value) << "word \"" << c.word << "\"";
}

TEST(NextArgument, GivesWordsInLineOrderThenNone)
{
    std::string line = "Nope first second third";
    // Standard output is captured and dropped because dispatching the unknown word Nope prints a
    // message.
    testing::internal::CaptureStdout();
    dispatch_line(line.data());
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(next_argument(), "first");
    EXPECT_STREQ(next_argument(), "second");
    EXPECT_STREQ(next_argument(), "third");
    // A second call shows that the drained queue stays empty.
    EXPECT_EQ(next_argument(), nullptr);
    EXPECT_EQ(next_argument(), nullptr);
}

}  // namespace
