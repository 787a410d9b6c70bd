// dcbgen given an input it cannot convert: a folder, or a file whose first
// read fails. The message names the input, the exit status is 1, and the
// output is neither created nor cut.
#include "tests/support/reason_line.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(DcbgenBadInput, InputThatCannotBeReadLeavesTheOutputAlone)
{
    struct {
        const char* input;
        const char* message;
    } const cases[] = {
        {"folder", "ERROR: opening input file folder\n"},
        // The process's own memory at offset 0: it opens, and every read fails.
        {"unreadable", "ERROR: reading input file unreadable\n"},
    };
    for (const auto& c : cases) {
        for (const bool output_exists : {false, true}) {
            SCOPED_TRACE(std::string(c.input) + (output_exists ? ", output exists" : ", no output"));
            temp_folder folder;
            ASSERT_EQ(::mkdir(folder.file("folder").c_str(), 0755), 0);
            ASSERT_EQ(::symlink("/proc/self/mem", folder.file("unreadable").c_str()), 0);
            if (output_exists)
                write_file(folder.file("out.s"), "an earlier output\n");

            program_run run;
            run.program = dcbgen_path();
            run.arguments = {c.input, "out.s"};
            run.folder = folder.path();
            const program_result result = run_program(run);

            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            const std::string message = c.message;
            EXPECT_EQ(result.err.substr(0, message.size()), message);
            EXPECT_TRUE(is_reason_line(result.err.substr(std::min(message.size(), result.err.size())), "dcbgen",
                                       c.input));
            EXPECT_EQ(file_exists(folder.file("out.s")), output_exists);
            if (output_exists) {
                EXPECT_EQ(read_file(folder.file("out.s")), "an earlier output\n");
            }
        }
    }
}

}  // namespace
