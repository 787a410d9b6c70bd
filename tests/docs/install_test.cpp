// cmake --install into a fresh prefix: the three programs land in bin, their
// manual pages (compressed) in share/man/man1, and the installed programs are the ones
// the build made, under their own names.
#include "tests/docs/build_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The install runs once for the whole suite. Every test reads the static prefix and install_run,
// which exist from SetUpTestSuite until TearDownTestSuite.
class installed_tree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix = new temp_folder;
        // The install uses the cmake named in the build's own cache, the one that configured this
        // build folder.
        std::string script = "'" + cmake_command() + "' --install '" + build_folder() +
                             "' --prefix '" + prefix->path() + "'";
        // The result is kept, not asserted, here. A failed install is reported by
        // install_succeeds, and the other tests then fail on the missing files.
        install_run = new program_result(run_shell(script, prefix->path()));
    }
    static void TearDownTestSuite()
    {
        // Both objects were made with new in SetUpTestSuite, and the pointers stay null until it
        // runs.
        delete install_run;
        delete prefix;
    }
    static temp_folder* prefix;
    static program_result* install_run;
};

temp_folder* installed_tree::prefix = nullptr;
program_result* installed_tree::install_run = nullptr;

TEST_F(installed_tree, install_succeeds)
{
    EXPECT_EQ(install_run->status, 0) << describe(*install_run);
}

// built is the program's path in the build folder. arguments and input are given alike to the
// built run and the installed run.
struct installed_program {
    const char* name;
    const char* built;
    std::vector<std::string> arguments;
    std::string input;
};

// Each installed program, run as the built one is: the same bytes out and
// the same status. A program installed under another's name, or a stale
// copy, shows here.
TEST_F(installed_tree, programs_behave_as_the_built_ones)
{
    // twk gets a Help command, bmor no input, and dcbgen converts a three-byte file, so each run
    // gives output that can be compared.
    const installed_program programs[] = {
        {"twk", twk_path(), {}, "Help\n"},
        {"bmor", bmor_path(), {}, ""},
        {"dcbgen", dcbgen_path(), {"input.bin", "output.s"}, ""},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        std::string installed = prefix->path() + "/bin/" + program.name;
        ASSERT_EQ(access(installed.c_str(), X_OK), 0) << installed << " is not an executable";

        // There are two folders holding the same input, so neither run can see the other's output
        // file.
        temp_folder built_home, installed_home;
        write_file(built_home.file("input.bin"), std::string("\x00\x41\xff", 3));
        write_file(installed_home.file("input.bin"), std::string("\x00\x41\xff", 3));
        program_run run;
        run.arguments = program.arguments;
        run.input = program.input;

        run.program = program.built;
        run.folder = built_home.path();
        program_result built = run_program(run);
        run.program = installed;
        run.folder = installed_home.path();
        program_result ours = run_program(run);

        EXPECT_EQ(ours.status, built.status) << describe(ours);
        EXPECT_EQ(ours.out, built.out);
        EXPECT_EQ(ours.err, built.err);
        // Only dcbgen is asked to write output.s, so for the other programs both folders must lack
        // it.
        EXPECT_EQ(file_exists(installed_home.file("output.s")),
                  file_exists(built_home.file("output.s")));
        if (file_exists(built_home.file("output.s"))) {
            EXPECT_EQ(read_file(installed_home.file("output.s")),
                      read_file(built_home.file("output.s")));
        }
    }
}

TEST_F(installed_tree, installed_twk_starts_on_the_emulated_board)
{
    temp_folder home;
    program_run run;
    run.program = prefix->path() + "/bin/twk";
    run.folder = home.path();
    // The board file is named but not created, so twk must create it. The last check wants it to
    // be 4194304 bytes, 4 MiB.
    run.environment = {{"MLOX640_BOARD", home.file("board.flash")}};
    program_result result = run_program(run);

    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.out.rfind("Quorvex MLOX-640 Tarnwick [v1.4] (DOS)\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("Scanning Flash blocks for usage\n"), std::string::npos)
        << result.out;
    // No input is given, so the output ends at the first prompt.
    EXPECT_TRUE(result.out.ends_with("TWK> ")) << result.out;
    EXPECT_EQ(std::filesystem::file_size(home.file("board.flash")), 4194304u);
}

// Compressed, as Debian has them; uncompressed, byte for byte the sources.
TEST_F(installed_tree, manual_pages_are_the_sources)
{
    for (const char* page : {"twk.1", "bmor.1", "dcbgen.1"}) {
        SCOPED_TRACE(page);
        std::string installed = prefix->path() + "/share/man/man1/" + page + ".gz";
        ASSERT_TRUE(file_exists(installed));
        // An uncompressed page next to the compressed one fails this check.
        EXPECT_FALSE(file_exists(prefix->path() + "/share/man/man1/" + page));
        const program_result unpacked = run_shell("gzip -dc '" + installed + "'", prefix->path());
        EXPECT_EQ(unpacked.status, 0) << describe(unpacked);
        // The page is compared with man/<page> in the source tree named by the CMake cache.
        EXPECT_EQ(unpacked.out, read_file(source_folder() + "/man/" + page));
    }
}

TEST_F(installed_tree, man_finds_the_installed_pages)
{
    // system returns nonzero when the shell cannot find man, and the test is then skipped rather
    // than failed.
    if (system("command -v man >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "man is not installed";
    // MANPATH limits man to the installed tree and MANWIDTH fixes the line width. -P cat prints
    // the page instead of paging it.
    program_result result =
        run_shell("MANPATH='" + prefix->path() + "/share/man' MANWIDTH=80 man -P cat twk",
                  prefix->path());
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_NE(result.out.find("interactive shell for the flash"), std::string::npos)
        << describe(result);
}

}  // namespace
