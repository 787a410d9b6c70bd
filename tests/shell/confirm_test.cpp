#include "shell/command_shell.h"
#include "tests/shell/shell_test_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string question = "Do you really want to do this (y/N)? ";

struct reply_case {
    std::string input;
    bool yes;
    std::string left;  // what the next read finds
};

TEST(Confirm, TakesTheWholeReplyLine)
{
    const reply_case cases[] = {
        {"y\nHelp\n", true, "Help\n"},
        {"Y\n", true, ""},
        {"yes please\nnext\n", true, "next\n"},
        {"Yikes\r\nnext\r\n", true, "next\r\n"},
        {"\n", false, ""},
        {"\nHelp\n", false, "Help\n"},
        {"\r\ny\n", false, "y\n"},
        {" y\n", false, ""},
        {"\ty\n", false, ""},
        {"n\n", false, ""},
        {"No y\nafter\n", false, "after\n"},
        {"1\n", false, ""},
        // The end of input before any reply answers no; a reply that is
        // the last line of the input without a line end still counts.
        {"", false, ""},
        {"y", true, ""},
        {"nope", false, ""},
    };
    for (const reply_case& c : cases) {
        shell_test_input feed(c.input);
        ASSERT_TRUE(feed.ok());
        testing::internal::CaptureStdout();
        const bool yes = confirm();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), question) << c.input;
        EXPECT_EQ(yes, c.yes) << c.input;
        EXPECT_EQ(feed.rest(), c.left) << c.input;
    }
}

TEST(Confirm, LoopEndsAtItsNextReadAfterInputEndedInTheQuestion)
{
    shell_test_input feed("");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(confirm());
    command_loop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), question + "TWK> ");
}

}  // namespace
