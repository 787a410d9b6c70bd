/*
 * Drives the shell's line handling through its public calls. run_loop feeds input through
 * shell_test_input, runs command_loop with standard output captured, and returns what was printed.
 * The cases compare that output with the prompt, help_text and messages from expected_output.h.
 * Help is the command used throughout because it prints a fixed text and takes no arguments, so
 * the words it is given stay queued and show how dispatch_line cut the line. Quit is tested in a
 * death test, since it ends the process instead of returning.
 */
#include "shell/command_shell.h"
#include "tests/shell/expected_output.h"
#include "tests/shell/shell_test_input.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string run_loop(const std::string& input)
{
    shell_test_input feed(input);
    EXPECT_TRUE(feed.ok());
    testing::internal::CaptureStdout();
    command_loop();
    return testing::internal::GetCapturedStdout();
}

TEST(Help, PrintsTheSummaryWithDescriptionsInColumn21)
{
    testing::internal::CaptureStdout();
    cmd_help();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, help_text);

    // Every line that carries a description has "- " at column 21.
    std::size_t start = out.find("\n\n") + 2;
    int described = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        if (line.find("- ") != std::string::npos) {
            // Index 20 is column 21 counting from one.
            EXPECT_EQ(line.find("- "), 20u) << line;
            ++described;
        }
        start = end + 1;
    }
    EXPECT_EQ(described, 10);
}

struct loop_case {
    const char* what;
    std::string input;
    std::string output;
};

std::string line_of(int length, const std::string& head)
{
    // Pads head with blanks up to length characters, so line_of(79, "Help") is 4 + 75 = 79
    // characters.
    return head + blanks(length - static_cast<int>(head.size()));
}

TEST(CommandLoop, RunsEachLineAsUsersTypeIt)
{
    // A prompt comes before each read, so n lines end with n + 1 prompts. A semicolon splits
    // commands only as a word of its own, which is why "Help; ?" is an unknown word.
    const std::vector<loop_case> cases = {
        {"no input", "", prompt},
        {"empty line", "\n", prompt + prompt},
        {"blanks and tabs", " \t  \t\n", prompt + prompt},
        {"only separators", "; ;\t;\n", prompt + prompt},
        {"exact name", "Help\n", prompt + help_text + prompt},
        {"small letters and alias", "help\n?\n", prompt + help_text + prompt + help_text + prompt},
        {"prefix", "h\n", prompt + help_text + prompt},
        {"further words dropped", "Help me now\n", prompt + help_text + prompt},
        {"two commands", "HELP ; hElP\n", prompt + help_text + help_text + prompt},
        {"separator at both ends", "; Help ;\n", prompt + help_text + prompt},
        {"separator glued to a name", "List;ListBlocks\n", prompt + unknown_command + prompt},
        {"separator glued after help", "Help; ?\n", prompt + unknown_command + prompt},
        {"longer than a name", "Listx\n", prompt + unknown_command + prompt},
        {"ambiguous prefix", "l\n", prompt + ambiguous_command_message + prompt},
        {"failure does not stop the line", "nope ; l ; ?\n",
         prompt + unknown_command + ambiguous_command_message + help_text + prompt},
        {"last line without line end", "?\nHelp", prompt + help_text + prompt + help_text + prompt},
        {"carriage return before line feed", "Help\r\n\r\n?\r\n",
         prompt + help_text + prompt + prompt + help_text + prompt},
        {"carriage return inside a line", "Help\rx\n", prompt + unknown_command + prompt},
        {"carriage return at end of input", "Help\r", prompt + unknown_command + prompt},
        {"79 characters", line_of(79, "Help") + "\n", prompt + help_text + prompt},
        {"79 characters and CRLF", line_of(79, "Help") + "\r\n", prompt + help_text + prompt},
        // The tail of a refused line must not run either: it would print
        // the summary if it did.
        {"80 characters", line_of(76, "Nope") + "Help\n?\n",
         prompt + line_too_long + prompt + help_text + prompt},
        {"80 characters before CRLF", line_of(80, "Help") + "\r\n", prompt + line_too_long + prompt},
        {"very long line", line_of(300, "Help ;") + "; Help\n", prompt + line_too_long + prompt},
        {"too long without line end", line_of(100, "Help"), prompt + line_too_long + prompt},
        {"zero byte ends the text", std::string("Help\0 ; Nope\n", 13), prompt + help_text + prompt},
        {"zero byte inside a word", std::string("He\0Nope\n", 8), prompt + help_text + prompt},
    };
    // Lines of 79 characters run and lines of 80 are refused, with or without CRLF, so the CR LF
    // pair does not count. A refused line is thrown away up to its line feed, and the next line
    // runs. A zero byte ends the text, so "He\0Nope" runs as He, a prefix only of Help.
    for (const loop_case& c : cases)
        EXPECT_EQ(run_loop(c.input), c.output) << c.what;
}

std::vector<std::string> leftover_words()
{
    std::vector<std::string> words;
    // Drains the queue, so later calls see it empty.
    for (const char* word = next_argument(); word != nullptr; word = next_argument())
        words.push_back(word);
    return words;
}

struct dispatch_case {
    const char* line;
    int summaries;
    std::vector<std::string> left;
};

// Help takes no arguments, so what a command was given stays in the queue
// after the line has run and shows how the line was cut.
TEST(DispatchLine, CutsWordsAndKeepsTenPerCommand)
{
    // A command keeps ten words counting its own name, so "Help 1 … 12" leaves 1 to 9. The count
    // starts again after each lone semicolon, and only the last command's words remain queued.
    const std::vector<dispatch_case> cases = {
        {"Help a b", 1, {"a", "b"}},
        {"  Help\ta \t b  ", 1, {"a", "b"}},
        {"Help 1 2 3 4 5 6 7 8 9 10 11 12", 1, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {"Help 1 2 3 4 5 6 7 8 9 10 11 12 ; Help x y", 2, {"x", "y"}},
        {"Help a ; Help", 2, {}},
        {"Help a ;", 1, {}},
        {"Help a;b", 1, {"a;b"}},
    };
    for (const dispatch_case& c : cases) {
        std::string line = c.line;
        testing::internal::CaptureStdout();
        dispatch_line(line.data());
        const std::string out = testing::internal::GetCapturedStdout();
        std::string expected;
        for (int i = 0; i < c.summaries; ++i)
            expected += help_text;
        EXPECT_EQ(out, expected) << c.line;
        EXPECT_EQ(leftover_words(), c.left) << c.line;
    }
}

TEST(DispatchLine, EmptiesTheQueueOfTheLineBefore)
{
    std::string first = "Help a b c";
    std::string second = "Help";
    testing::internal::CaptureStdout();
    dispatch_line(first.data());
    dispatch_line(second.data());
    testing::internal::GetCapturedStdout();
    // The second line's queue replaced the first's, so the leftover a b c is gone.
    EXPECT_EQ(next_argument(), nullptr);
}

TEST(RunCommand, DoesNothingWithAnEmptyQueue)
{
    std::string line = "";
    testing::internal::CaptureStdout();
    dispatch_line(line.data());
    // An empty queue prints nothing, not even the unknown-command message.
    run_command();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// In the child, standard output goes to standard error, where the death
// test can compare it byte for byte.
void loop_with_output_on_stderr(const std::string& input)
{
    // The flush sends anything already buffered to the old standard output, so it stays out of the
    // bytes compared on standard error.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    shell_test_input feed(input);
    command_loop();
    std::exit(3);  // reached only if Quit returned to the loop
}

TEST(QuitDeathTest, EndsTheProgramAtOnceWithStatusZero)
{
    // The threadsafe style re-runs the test binary for the child instead of forking the current
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* words[] = {"Quit", "quit", "EXIT", "ex", "q"};
    for (const char* word : words) {
        // Only the first Help may run before Quit. The Help after it and the next line must not
        // run, so standard error must equal one prompt plus help_text exactly.
        const std::string input = std::string("Help ; ") + word + " ; Help\nHelp\n";
        EXPECT_EXIT(loop_with_output_on_stderr(input), testing::ExitedWithCode(0),
                    testing::Matcher<const std::string&>(prompt + help_text))
            << word;
    }
}

}  // namespace
