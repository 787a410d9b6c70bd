// The command lines of the three programs: an unknown option is refused
// before anything touches a board or a file.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Collects every file and folder under folder, at any depth, as paths relative to it. The tests
// compare the result with {"a.bin"}, so anything a run creates, such as a board file or a
// subfolder, makes the check fail.
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

// Each run starts with only a.bin in its folder, and the default board
// file (under the folder, where run_program points HOME and XDG_STATE_HOME)
// does not exist: a run that brought the board up would create it.
TEST(CommandLine, UnknownOptionsAreRefusedBeforeAnythingIsTouched)
{
    // Each case gives the program, its arguments, and the option the refusal must quote. The
    // refused option need not come first: in "List --list", only "--list" is named.
    struct {
        std::string program;
        std::vector<std::string> arguments;
        std::string refused;
    } const cases[] = {
        {"twk", {"--hlep"}, "--hlep"},
        {"twk", {"-x"}, "-x"},
        {"twk", {"List", "--list"}, "--list"},
        {"twk", {"--probe", "-P"}, "-P"},
        {"bmor", {"--bogus"}, "--bogus"},
        {"bmor", {"a.bin", "-x"}, "-x"},
        {"bmor", {"--save", "x.flash", "--force"}, "--force"},
        {"bmor", {"--probe", "-H"}, "-H"},
        {"dcbgen", {"-x", "a.bin", "out.s"}, "-x"},
        {"dcbgen", {"a.bin", "out.s", "--bogus"}, "--bogus"},
    };
    for (const auto& c : cases) {
        // Only the first argument is traced, so a failing "--probe -P" shows as "twk --probe ...".
        SCOPED_TRACE(c.program + " " + c.arguments.front() + " ...");
        temp_folder folder;
        write_file(folder.file("a.bin"), std::string(100, 'a'));
        program_run run;
        // Any name other than twk or bmor runs dcbgen.
        run.program = c.program == "twk" ? twk_path() : c.program == "bmor" ? bmor_path() : dcbgen_path();
        run.arguments = c.arguments;
        // This input would erase every image if a run ever read commands. With the folder check
        // below, it shows the refusal came before any command.
        run.input = "DeleteAll\ny\n";
        run.folder = folder.path();
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // Exactly two lines: the refusal naming the option, then the Try line with the same
        // program name.
        EXPECT_EQ(result.err, c.program + ": unknown option '" + c.refused + "'\nTry '" + c.program + " --help'.\n");
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a.bin"});
    }
}

// Runs a program as the refusal test does, but with MLOX640_BOARD set to board.flash inside the
// folder. Any board file a run used therefore lies under the folder, where names_in sees it.
program_result run_in(const temp_folder& folder, const std::string& program, const std::vector<std::string>& arguments)
{
    program_run run;
    run.program = program == "twk" ? twk_path() : program == "bmor" ? bmor_path() : dcbgen_path();
    run.arguments = arguments;
    run.input = "DeleteAll\ny\n";
    run.folder = folder.path();
    run.environment = {{"MLOX640_BOARD", folder.file("board.flash")}};
    return run_program(run);
}

// Misuse, as getopt_long reads the command line: one line on standard
// error, the Try line, status 2, and nothing touched.
TEST(CommandLine, MisuseIsOneLineTheTryLineAndStatus2)
{
    // line is the whole first line of standard error; the check appends the Try line after it.
    struct {
        std::string program;
        std::vector<std::string> arguments;
        std::string line;
    } const cases[] = {
        {"bmor", {"--ver"}, "bmor: option '--ver' is ambiguous"},
        {"bmor", {"--help=all"}, "bmor: option '--help' takes no argument"},
        {"twk", {"--pr=1"}, "twk: option '--probe' takes no argument"},
        {"twk", {"-xV"}, "twk: unknown option '-x'"},
        {"dcbgen", {"--vers=2", "a.bin", "out.s"}, "dcbgen: option '--version' takes no argument"},
        {"bmor", {"--prob=1"}, "bmor: option '--probe' takes no argument"},
        {"bmor", {"--save"}, "bmor: --save needs a FILE"},
        {"bmor", {"--res"}, "bmor: --restore needs a FILE"},
        {"bmor", {"--save", "-x"}, "bmor: --save needs a FILE"},
        {"bmor", {"--save="}, "bmor: --save needs a FILE"},
        {"bmor", {"--verify", ""}, "bmor: --verify needs a FILE"},
        {"bmor", {"--rest="}, "bmor: --restore needs a FILE"},
        {"bmor", {"--save=x.flash", "--verify", "y.flash"}, "bmor: --save, --verify and --restore are used one at a time"},
        {"bmor", {"--save", "x.flash", "a.bin"},
         "bmor: --save, --verify and --restore take one FILE and no other arguments"},
        {"bmor", {"--verify=x.flash", "--"}, "bmor: --save, --verify and --restore take one FILE and no other arguments"},
        {"bmor", {"--probe", "--save=x.flash"},
         "bmor: --save, --verify and --restore take one FILE and no other arguments"},
        {"dcbgen", {}, "ERROR: no files specified"},
        {"dcbgen", {"a.bin"}, "ERROR: no files specified"},
        {"dcbgen", {"--", "a.bin"}, "ERROR: no files specified"},
    };
    for (const auto& c : cases) {
        // A case with no arguments, such as dcbgen alone, is traced by the program name only, so
        // front() is never called on an empty vector.
        SCOPED_TRACE(c.program + (c.arguments.empty() ? "" : " " + c.arguments.front() + " ..."));
        temp_folder folder;
        write_file(folder.file("a.bin"), std::string(100, 'a'));
        const program_result result = run_in(folder, c.program, c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // dcbgen's "no files specified" cases take the same Try line and status 2 as getopt_long's
        // own complaints.
        EXPECT_EQ(result.err, c.line + "\nTry '" + c.program + " --help'.\n");
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a.bin"});
    }
}

// What getopt_long takes besides the exact words: "=", unique
// abbreviations and bundles; answers as they are met.
TEST(CommandLine, LongOptionsTakeEqualsAbbreviationsAndBundles)
{
    struct {
        std::string program;
        std::vector<std::string> arguments;
        // Only the start of standard output is compared, so version lines and usage text may go on
        // past it.
        std::string out_begins;
    } const answered[] = {
        {"bmor", {"--vers"}, "bmor 1.1 (mlox640-tools "},
        {"bmor", {"-hV"}, "Usage: bmor [FILE]...\n"},
        {"twk", {"-Vh"}, "twk 1.4 (mlox640-tools "},
        {"twk", {"-Vx"}, "twk 1.4 (mlox640-tools "},  // answered before the x is met
        {"twk", {"--he"}, "Usage: twk [--help | --version]\n"},
        {"dcbgen", {"-Vh"}, "dcbgen 1.0 (mlox640-tools "},
        {"dcbgen", {"--h"}, "Usage: dcbgen INPUT OUTPUT\n"},
        {"dcbgen", {"-hx"}, "Usage: dcbgen INPUT OUTPUT\n"},
        {"twk", {"--pro"}, "probe: bring-up's discovery only; nothing is written\n"},
        {"bmor", {"--pr"}, "probe: bring-up's discovery only; nothing is written\n"},
    };
    for (const auto& c : answered) {
        SCOPED_TRACE(c.program + " " + c.arguments.front());
        temp_folder folder;
        // No a.bin is written here, since help, version and probe answer without reading any file.
        const program_result result = run_in(folder, c.program, c.arguments);
        // Status is 0 even for "-Vx": the version answer ends the run before the unknown x is
        // reached.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out.substr(0, c.out_begins.size()), c.out_begins);
    }

    // --save=FILE, --sav FILE and --verify=FILE do what the whole words do.
    temp_folder folder;
    ASSERT_EQ(run_in(folder, "bmor", {"--save=one.flash"}).status, 0);
    // "--sav" is a unique abbreviation and takes the next argument, two.flash, as its FILE.
    ASSERT_EQ(run_in(folder, "bmor", {"--sav", "two.flash"}).status, 0);
    // 4194304 bytes is 4 MiB. Equal contents show that the "=" form and the abbreviated form saved
    // the same board.
    EXPECT_EQ(read_file(folder.file("one.flash")).size(), 4194304u);
    EXPECT_EQ(read_file(folder.file("one.flash")), read_file(folder.file("two.flash")));
    // "--verif=" abbreviates --verify and checks the board against the file saved just before it.
    const program_result verified = run_in(folder, "bmor", {"--verif=one.flash"});
    EXPECT_EQ(verified.status, 0);
    EXPECT_NE(verified.out.find("Flash and one.flash are equal\n"), std::string::npos) << verified.out;

    // Files and options in any order; the files keep theirs.
    write_file(folder.file("data.bin"), "\x01\x02");
    // The files come before any option here. A "-" OUTPUT sends the DCB text to standard output,
    // so no file named "-" appears. Two input bytes give a single DCB line.
    const program_result converted = run_in(folder, "dcbgen", {"data.bin", "-"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, "\n\t DCB 0x01,0x02\n\t END\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("-")));
}

}  // namespace
