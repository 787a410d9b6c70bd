// The Debian package: cpack makes it from the build, dpkg-deb unpacks it
// into a scratch root, and what it holds runs from there as installed: the
// three programs in usr/bin, their manual pages in usr/share/man/man1, and
// the libraries they need declared.
#include "tests/docs/build_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

class debian_package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch = new temp_folder;
        const std::string cpack =
            (std::filesystem::path(cmake_command()).parent_path() / "cpack").string();
        make_run = new program_result(run_shell("'" + cpack + "' --config '" + build_folder() +
                                                    "/CPackConfig.cmake' -B '" + scratch->file("out") + "'",
                                                scratch->path()));
        for (const auto& entry : std::filesystem::directory_iterator(scratch->file("out")))
            if (entry.path().extension() == ".deb")
                packages.push_back(entry.path().string());
        if (packages.size() == 1)
            unpack_run = new program_result(run_shell(
                "dpkg-deb -x '" + packages[0] + "' '" + scratch->file("root") + "'", scratch->path()));
    }
    static void TearDownTestSuite()
    {
        delete make_run;
        delete unpack_run;
        delete scratch;
        packages.clear();
    }
    void SetUp() override
    {
        ASSERT_EQ(make_run->status, 0) << "cpack needs dpkg-shlibdeps (dpkg-dev)\n" << describe(*make_run);
        ASSERT_EQ(packages.size(), 1u) << "one .deb from cpack";
        ASSERT_NE(unpack_run, nullptr);
        ASSERT_EQ(unpack_run->status, 0) << describe(*unpack_run);
    }
    static std::string installed(const std::string& path) { return scratch->file("root/usr/" + path); }
    static std::string field(const std::string& name)
    {
        const program_result result = run_shell("dpkg-deb -f '" + packages[0] + "' " + name, scratch->path());
        EXPECT_EQ(result.status, 0) << describe(result);
        return result.out;
    }

    static temp_folder* scratch;
    static program_result* make_run;
    static program_result* unpack_run;
    static std::vector<std::string> packages;
};

temp_folder* debian_package::scratch = nullptr;
program_result* debian_package::make_run = nullptr;
program_result* debian_package::unpack_run = nullptr;
std::vector<std::string> debian_package::packages;

TEST_F(debian_package, holds_the_three_programs_and_their_pages_and_declares_what_they_need)
{
    EXPECT_EQ(field("Package"), "mlox640-tools\n");
    EXPECT_EQ(std::filesystem::path(packages[0]).filename().string().rfind("mlox640-tools_", 0), 0u);
    const std::string depends = field("Depends");
    for (const char* library : {"libedit2", "libstdc++6", "libc6"})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;

    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch->file("root")))
        if (!entry.is_directory())
            files.insert(entry.path().lexically_relative(scratch->file("root")).string());
    EXPECT_EQ(files, (std::set<std::string>{"usr/bin/twk", "usr/bin/bmor", "usr/bin/dcbgen",
                                            "usr/share/man/man1/twk.1", "usr/share/man/man1/bmor.1",
                                            "usr/share/man/man1/dcbgen.1"}));
}

TEST_F(debian_package, installed_programs_run)
{
    struct {
        const char* name;
        const char* version;
    } const programs[] = {{"twk", "twk 1.4\n"}, {"bmor", "bmor 1.1\n"}, {"dcbgen", "dcbgen 1.0\n"}};
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        temp_folder home;
        program_run run;
        run.program = installed(std::string("bin/") + program.name);
        run.arguments = {"--version"};
        run.folder = home.path();
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.out, program.version);
    }
    // And the shell on the emulated board, as a user starts it.
    temp_folder home;
    program_run run;
    run.program = installed("bin/twk");
    run.input = "List\n";
    run.folder = home.path();
    const program_result result = run_program(run);
    EXPECT_EQ(result.status, 0) << describe(result);
    EXPECT_NE(result.out.find("Listing images in Flash\n"), std::string::npos) << result.out;
}

TEST_F(debian_package, man_shows_the_installed_pages)
{
    ASSERT_EQ(system("command -v man >/dev/null 2>&1"), 0) << "man is needed (./scripts/test installs man-db)";
    struct {
        const char* page;
        const char* name_line;
    } const pages[] = {
        {"twk.1", "twk - interactive shell for the flash of the Quorvex MLOX-640 board"},
        {"bmor.1", "bmor - write files into the flash of the Quorvex MLOX-640 board, one block each"},
        {"dcbgen.1", "dcbgen - turn a file into ARM assembler DCB source"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.page);
        const program_result result = run_shell(
            "MANWIDTH=100 man -l '" + installed(std::string("share/man/man1/") + page.page) + "'",
            scratch->path(), {{"PAGER", "cat"}, {"LC_ALL", "C.UTF-8"}});
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_NE(result.out.find(page.name_line), std::string::npos) << result.out.substr(0, 400);
    }
}

}  // namespace
