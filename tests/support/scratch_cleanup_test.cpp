// Test programs whose death tests run their test again in a child that
// dies leave nothing in the temporary folder: run as ctest runs them, with
// a TMPDIR of their own, that folder is empty afterwards.
#include "tests/docs/build_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(ScratchCleanup, DeathTestsLeaveNothingInTmpdir)
{
    for (const char* test : {"linux_physical_memory_test", "command_shell_test"}) {
        SCOPED_TRACE(test);
        temp_folder tmpdir;
        program_run run;
        // env replaces the TMPDIR this test was given.
        run.program = "/usr/bin/env";
        run.arguments = {"TMPDIR=" + tmpdir.path(), build_folder() + "/tests/" + test, "--gtest_filter=*eath*"};
        run.folder = tmpdir.path();
        const program_result result = run_program(run);
        ASSERT_EQ(result.status, 0) << describe(result);
        ASSERT_NE(result.out.find("[  PASSED  ]"), std::string::npos) << result.out;
        EXPECT_TRUE(std::filesystem::is_empty(tmpdir.path()));
    }
}

}  // namespace
