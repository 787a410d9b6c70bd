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
        SCOPED_TRACE(c.program + " " + c.arguments.front() + " ...");
        temp_folder folder;
        write_file(folder.file("a.bin"), std::string(100, 'a'));
        program_run run;
        run.program = c.program == "twk" ? twk_path() : c.program == "bmor" ? bmor_path() : dcbgen_path();
        run.arguments = c.arguments;
        run.input = "DeleteAll\ny\n";
        run.folder = folder.path();
        const program_result result = run_program(run);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.program + ": unknown option '" + c.refused + "'\nTry '" + c.program + " --help'.\n");
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a.bin"});
    }
}

}  // namespace
