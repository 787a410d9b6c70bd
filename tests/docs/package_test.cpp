// The Debian package: cpack makes it from the build, dpkg-deb unpacks it
// into a scratch root, and what it holds runs from there as installed: the
// three programs in usr/bin, their manual pages in usr/share/man/man1, the
// copyright, changelog and bash completion, and the libraries they need
// declared.
#include "tests/docs/build_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The suite builds and unpacks the package once, in SetUpTestSuite, and every test reads the same
// static results. Failures there are only recorded; SetUp turns them into a fatal failure of each
// test, so no test body runs on a missing package.
class debian_package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Allocated here and deleted in TearDownTestSuite, so the folder and everything cpack and
        // dpkg-deb put in it outlast each single test.
        scratch = new temp_folder;
        // cpack is taken from the folder of the cmake the build used, so both tools come from the
        // same installation.
        const std::string cpack =
            (std::filesystem::path(cmake_command()).parent_path() / "cpack").string();
        // The result is stored rather than asserted; SetUp checks its status and prints it with
        // describe before each test.
        make_run = new program_result(run_shell("'" + cpack + "' --config '" + build_folder() +
                                                    "/CPackConfig.cmake' -B '" + scratch->file("out") + "'",
                                                scratch->path()));
        // Only files ending in .deb count; anything else cpack leaves in out/ is ignored.
        for (const auto& entry : std::filesystem::directory_iterator(scratch->file("out")))
            if (entry.path().extension() == ".deb")
                packages.push_back(entry.path().string());
        // Unpacking needs exactly one package. With zero or several, unpack_run stays null, and
        // SetUp's count assertion fails before the null check is reached.
        if (packages.size() == 1)
            unpack_run = new program_result(run_shell(
                "dpkg-deb -x '" + packages[0] + "' '" + scratch->file("root") + "'", scratch->path()));
    }
    // unpack_run may still be null here, and deleting a null pointer does nothing. packages is
    // cleared so that a second run of the suite in the same process starts empty.
    static void TearDownTestSuite()
    {
        delete make_run;
        delete unpack_run;
        delete scratch;
        packages.clear();
    }
    // The order matters: each ASSERT returns from SetUp at its failure, so later lines never
    // dereference a null unpack_run or index an empty packages. A fatal failure in SetUp also
    // keeps the test body from running.
    void SetUp() override
    {
        ASSERT_EQ(make_run->status, 0) << "cpack needs dpkg-shlibdeps (dpkg-dev)\n" << describe(*make_run);
        ASSERT_EQ(packages.size(), 1u) << "one .deb from cpack";
        ASSERT_NE(unpack_run, nullptr);
        ASSERT_EQ(unpack_run->status, 0) << describe(*unpack_run);
    }
    // A path under usr/ of the unpacked root: "bin/twk" gives root/usr/bin/twk in the scratch
    // folder.
    static std::string installed(const std::string& path) { return scratch->file("root/usr/" + path); }
    // The value keeps the newline dpkg-deb prints after it (Package gives "mlox640-tools\n"), so
    // callers compare with it or cut it off. EXPECT rather than ASSERT, because ASSERT only works
    // in a function that returns void.
    static std::string field(const std::string& name)
    {
        const program_result result = run_shell("dpkg-deb -f '" + packages[0] + "' " + name, scratch->path());
        EXPECT_EQ(result.status, 0) << describe(result);
        return result.out;
    }

    // Shared by all tests of the suite; null until SetUpTestSuite runs.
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
    // rfind with position 0 finds the prefix only at the start, so 0 means the file name begins
    // with the package name.
    EXPECT_EQ(std::filesystem::path(packages[0]).filename().string().rfind("mlox640-tools_", 0), 0u);
    const std::string depends = field("Depends");
    // Depends may carry version constraints, so each library is searched for as a substring.
    for (const char* library : {"libedit2", "libstdc++6", "libc6"})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;

    // Directories are left out, and paths are made relative to the root, so the set can be
    // compared exactly: any extra or missing file fails the test.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch->file("root")))
        if (!entry.is_directory())
            files.insert(entry.path().lexically_relative(scratch->file("root")).string());
    EXPECT_EQ(files, (std::set<std::string>{"usr/bin/twk",
                                            "usr/bin/bmor",
                                            "usr/bin/dcbgen",
                                            "usr/share/man/man1/twk.1.gz",
                                            "usr/share/man/man1/bmor.1.gz",
                                            "usr/share/man/man1/dcbgen.1.gz",
                                            "usr/share/doc/mlox640-tools/copyright",
                                            "usr/share/doc/mlox640-tools/changelog.gz",
                                            "usr/share/bash-completion/completions/twk",
                                            "usr/share/bash-completion/completions/bmor",
                                            "usr/share/bash-completion/completions/dcbgen"}));
}

// What a Debian user looks for beside the programs: the licence in
// copyright (the repository's LICENSE, in Debian's format), a changelog of
// this version, and pages that are compressed without a name or a time in
// them, so that two builds give the same bytes.
TEST_F(debian_package, carries_copyright_changelog_and_compressed_pages)
{
    const std::string copyright = read_file(installed("share/doc/mlox640-tools/copyright"));
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    EXPECT_NE(copyright.find("\nLicense: Expat\n Permission is hereby granted, free of charge,"), std::string::npos)
        << copyright;
    EXPECT_NE(copyright.find("Copyright: 2026 The MLOX-640 tools developers\n"), std::string::npos) << copyright;
    const std::string license = read_file(source_folder() + "/LICENSE");
    EXPECT_EQ(license.rfind("MIT License\n", 0), 0u);
    EXPECT_NE(license.find("Copyright (c) 2026 The MLOX-640 tools developers\n"), std::string::npos);

    const program_result changelog =
        run_shell("gzip -dc '" + installed("share/doc/mlox640-tools/changelog.gz") + "'", scratch->path());
    EXPECT_EQ(changelog.status, 0) << describe(changelog);
    // Only the first five characters of Version are compared; a field "1.2.3-1\n" would give
    // "1.2.3".
    EXPECT_EQ(changelog.out.rfind("mlox640-tools (" + field("Version").substr(0, 5) + ") ", 0), 0u)
        << changelog.out;

    for (const char* page : {"twk.1", "bmor.1", "dcbgen.1"}) {
        SCOPED_TRACE(page);
        const std::string packed = installed(std::string("share/man/man1/") + page + ".gz");
        const program_result unpacked = run_shell("gzip -dc '" + packed + "'", scratch->path());
        // The installed page must decompress to exactly the source page, byte for byte.
        EXPECT_EQ(unpacked.out, read_file(source_folder() + "/man/" + page));
        // Bytes 4 to 7 of a gzip header: the time, 0 when none is kept.
        EXPECT_EQ(read_file(packed).substr(4, 4), std::string(4, '\0'));
    }
}

// The completion bash loads for each program: its options, the FILE after
// bmor's --save, --verify and --restore.
TEST_F(debian_package, bash_completes_the_options_of_each_program)
{
    ASSERT_EQ(system("command -v bash >/dev/null 2>&1"), 0);
    // An empty saved.flash gives file-name completion one match for the word "sav".
    write_file(scratch->file("saved.flash"), "");
    struct {
        const char* line;
        const char* offered;
    } const cases[] = {
        {"twk --p", "--probe"},
        {"twk --", "--help --probe --version"},
        {"bmor --s", "--save"},
        {"bmor --re", "--restore"},
        {"bmor --", "--help --probe --restore --save --verify --version"},
        {"bmor --save sav", "saved.flash"},
        {"dcbgen --v", "--version"},
        {"dcbgen sav", "saved.flash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        // The first word names the program, and that picks the completion file to source: "bmor
        // --save sav" gives bmor.
        const std::string program = line.substr(0, line.find(' '));
        // As bash's programmable completion calls the function: the words,
        // the cursor's word, then the function that complete names.
        const std::string script =
            "source '" + installed("share/bash-completion/completions/" + program) + "'\n" +
            "COMP_WORDS=(" + line + (line.back() == ' ' ? "''" : "") + ")\n" +
            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            "registered=$(complete -p " + program + ")\n"
            "function=${registered#*-F }\n"
            "${function%% *}\n"
            "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd ' '\n";
        // The script runs with the scratch folder as its working folder, so file-name completion
        // sees saved.flash. A trailing space in a line adds an empty word, which makes the
        // cursor's word a new one.
        write_file(scratch->file("complete.sh"), script);
        const program_result result = run_shell("bash complete.sh", scratch->path());
        EXPECT_EQ(result.status, 0) << describe(result);
        // COMPREPLY is sorted and joined by spaces, so the order in which the function offers
        // words does not matter.
        EXPECT_EQ(result.out, std::string(c.offered) + "\n") << describe(result);
    }
}

TEST_F(debian_package, installed_programs_run)
{
    struct {
        const char* name;
        const char* version;
    } const programs[] = {{"twk", "twk 1.4 "}, {"bmor", "bmor 1.1 "}, {"dcbgen", "dcbgen 1.0 "}};
    // Each program's own version, then the package's, as its field says.
    const std::string package = "(mlox640-tools " + field("Version").substr(0, field("Version").size() - 1);
    // Each output must begin with the program's own version, then "(mlox640-tools " and the
    // Version field without its newline; for a Version "1.2.3-1", twk prints "twk 1.4
    // (mlox640-tools 1.2.3-1".
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        // A fresh home folder for each program, so no state from another run is seen.
        temp_folder home;
        program_run run;
        run.program = installed(std::string("bin/") + program.name);
        run.arguments = {"--version"};
        run.folder = home.path();
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.out.rfind(program.version + package, 0), 0u) << result.out;
    }
    // And the shell on the emulated board, as a user starts it.
    temp_folder home;
    program_run run;
    // No environment is given here, so twk starts as a user would start it, in an empty home
    // folder.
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
        // man -l reads the given file rather than searching its paths. MANWIDTH=100 makes lines
        // wide enough for the NAME line to stay on one line, PAGER=cat keeps man from waiting on a
        // pager, and LC_ALL fixes the output encoding.
        const program_result result = run_shell(
            "MANWIDTH=100 man -l '" + installed(std::string("share/man/man1/") + page.page + ".gz") + "'",
            scratch->path(), {{"PAGER", "cat"}, {"LC_ALL", "C.UTF-8"}});
        EXPECT_EQ(result.status, 0) << describe(result);
        // On failure only the first 400 characters are shown, which is enough to see the NAME
        // section.
        EXPECT_NE(result.out.find(page.name_line), std::string::npos) << result.out.substr(0, 400);
    }
}

}  // namespace
