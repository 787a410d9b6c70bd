// twk run as a user runs it, commands fed through a pipe, on a fresh
// erased emulated board.
#include "tests/shell/expected_output.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string scan_line = "Scanning Flash blocks for usage\n";
const std::string question = "Do you really want to do this (y/N)? ";

struct twk_case {
    const char* what;
    std::string input;
    std::string after_scan;  // everything twk prints after its scan line
    int status = 0;          // 1 when a command printed a failure
    std::string err = "";    // standard error, whole
};

// The note on standard error that follows a refused long line.
std::string long_line_note(std::size_t length)
{
    return "twk: lines hold at most 79 characters (this one has " + std::to_string(length) +
           "); start twk in the file's folder and name the file by a relative path, which is shorter\n";
}

const std::string long_program_line =
    "Program 9 boot /home/user/projects/mlox640/firmware/releases/2026-12/build/boot_image_v2.bin";

TEST(TwkShell, AnswersCommandsThroughAPipe)
{
    const std::vector<twk_case> cases = {
        {"no input", "", prompt},
        {"help and an unknown command", "Help\nnope\n",
         prompt + help_text + prompt + unknown_command + prompt, 1},
        {"DOS line ends and an ambiguous prefix", "?\r\nl ; h\r\n",
         prompt + help_text + prompt + ambiguous_command_message + help_text + prompt, 1},
        {"line too long, then a last line without line end",
         "Help" + blanks(80) + "Help\nhelp",
         prompt + line_too_long + prompt + help_text + prompt, 1, long_line_note(88)},
        {"a Program line with a long path", long_program_line + "\r\n", prompt + line_too_long + prompt, 1,
         long_line_note(long_program_line.size())},
        // Quit ends twk at once: neither the rest of its line nor the next
        // line runs.
        {"quit", "Help ; Quit ; Help\nHelp\n", prompt + help_text},
        {"exit by its alias prefix", "ex\nHelp\n", prompt},
        // The reply is the next line and never runs as a command; what
        // stands behind ";" on the asking line runs after the answer no.
        {"reply line taken by the question", "DeleteAll ; Help\nHelp\n",
         prompt + question + help_text + prompt},
        {"input ends inside the question", "DeleteAll\r\n", prompt + question + prompt},
    };
    for (const twk_case& c : cases) {
        temp_folder folder;
        program_run run;
        run.program = twk_path();
        run.input = c.input;
        run.folder = folder.path();
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        const std::size_t scan = result.out.find(scan_line);
        ASSERT_NE(scan, std::string::npos) << c.what << "\n" << result.out;
        EXPECT_EQ(result.out.substr(scan + scan_line.size()), c.after_scan) << c.what;
    }
}

}  // namespace
