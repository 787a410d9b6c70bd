// The end-to-end runner gives back exact bytes, statuses, signals and time-outs.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Drives the runner with a /bin/sh -c script run in the given folder.
program_run shell(const std::string& script, const temp_folder& folder)
{
    program_run run;
    run.program = "/bin/sh";
    run.arguments = {"-c", script};
    run.folder = folder.path();
    return run;
}

TEST(RunProgram, PassesInputAndGivesBackExactBytesAndStatus)
{
    temp_folder folder;
    program_run run = shell("cat; printf 'e\\r\\n' >&2; exit 3", folder);
    // The explicit length keeps the NUL and CR LF, five bytes in all; built from a char* alone the
    // string would stop at the NUL.
    run.input = std::string("a\0b\r\n", 5);
    program_result result = run_program(run);
    EXPECT_EQ(result.out, std::string("a\0b\r\n", 5));
    EXPECT_EQ(result.err, "e\r\n");
    EXPECT_EQ(result.status, 3);
    EXPECT_FALSE(result.timed_out);
}

TEST(RunProgram, RunsInTheFolderWithItsOwnHomeAndNoInheritedSettings)
{
    temp_folder folder;
    // Set in the test's own environment only for this run; the child prints "unset" because
    // MLOX640_ entries are filtered out.
    setenv("MLOX640_FAULTS", "stuck=f", 1);
    program_run run = shell("pwd; echo \"$HOME\"; echo \"${MLOX640_FAULTS-unset}\"; echo \"$EXTRA\"", folder);
    run.environment = {{"EXTRA", "given"}};
    program_result result = run_program(run);
    unsetenv("MLOX640_FAULTS");
    std::string real = folder.path();
    // pwd and $HOME both print the folder's path.
    EXPECT_EQ(result.out, real + "\n" + real + "\nunset\ngiven\n");
}

TEST(RunProgram, KillsAProgramThatOverstaysItsTime)
{
    temp_folder folder;
    program_run run = shell("sleep 10", folder);
    // 200 ms against a 10 s sleep forces the kill, so the run ends by SIGKILL.
    run.timeout = std::chrono::milliseconds(200);
    program_result result = run_program(run);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
}

TEST(RunProgram, SurvivesAProgramThatIgnoresItsInput)
{
    temp_folder folder;
    program_run run = shell("exit 0", folder);
    // 1 MiB of input to a shell that exits without reading it; the runner must return normally
    // instead of dying of SIGPIPE.
    run.input = std::string(1 << 20, 'x');
    EXPECT_EQ(run_program(run).status, 0);
}

}  // namespace
