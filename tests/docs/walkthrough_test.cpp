// The README's walkthrough, run as a newcomer pastes it: the shell block
// under the walkthrough marker runs with bash against the built programs,
// and every step has to work, so the README cannot drift from the programs.
#include "tests/docs/build_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

namespace {

// The commands to paste, and an excerpt of what they print.
const char commands_marker[] = "<!-- walkthrough -->";
const char output_marker[] = "<!-- walkthrough output -->";

// The lines of the first fenced block after the marker line, or "" when
// there is no such block; from searches from that position of the README.
std::string block_under(const std::string& readme, const std::string& marker, std::string::size_type from = 0)
{
    std::string::size_type start = readme.find(marker + "\n", from);
    if (start == std::string::npos)
        return "";
    std::istringstream lines(readme.substr(start));
    std::string line, block;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            if (inside)
                return block;
            inside = true;
        } else if (inside) {
            block += line + "\n";
        }
    }
    return "";
}

// The walkthrough builds with cmake into build/release and puts that folder
// on PATH. Here the programs under test are built already: cmake does
// nothing, and build/release leads to the build's own programs. Every cmp
// appends its status to cmp-statuses, so the test sees what cmp reported
// even where the walkthrough goes on after it.
const char prelude[] = R"(set -euo pipefail
cmake() { :; }
cmp() {
    local status=0
    command cmp "$@" || status=$?
    echo "$status" >> "$CMP_STATUSES"
    return "$status"
}
)";

TEST(readme_walkthrough, runs_to_an_identical_read_back_and_deletes_the_image)
{
    std::string readme = read_file(source_folder() + "/README.md");
    std::string commands = block_under(readme, commands_marker);
    ASSERT_NE(commands, "") << "README.md has no shell block under " << commands_marker;

    temp_folder work;
    std::filesystem::create_directories(work.file("build"));
    std::filesystem::create_directory_symlink(build_folder(), work.file("build/release"));
    std::filesystem::create_directories(work.file("tmp"));
    program_result result = run_shell(std::string(prelude) + commands, work.path(),
                                      {{"TMPDIR", work.file("tmp")},
                                       {"CMP_STATUSES", work.file("cmp-statuses")}});

    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Checksum error"), std::string::npos) << result.out;

    ASSERT_TRUE(file_exists(work.file("cmp-statuses"))) << "the walkthrough compares nothing";
    std::string statuses = read_file(work.file("cmp-statuses"));
    EXPECT_EQ(statuses.find_first_not_of("0\n"), std::string::npos)
        << "cmp found a difference: " << statuses;

    // The walkthrough keeps to its own board: the default one is not made.
    EXPECT_FALSE(file_exists(work.file("state/mlox640")));
    EXPECT_FALSE(file_exists(work.file(".local/state/mlox640")));

    // The image that it deletes was listed before and is gone from the
    // last listing.
    std::smatch deleted;
    ASSERT_TRUE(std::regex_search(commands, deleted, std::regex("\nDelete ([0-9]+)\n")))
        << "the walkthrough deletes no image";
    std::string image_line = "Image " + deleted[1].str() + " \"";
    std::string::size_type last_listing = result.out.rfind("Listing images in Flash\n");
    ASSERT_NE(last_listing, std::string::npos) << result.out;
    EXPECT_NE(result.out.substr(0, last_listing).find(image_line), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find(image_line, last_listing), std::string::npos) << result.out;

    // What the README shows of the output is what the programs print, in
    // the order shown.
    std::string::size_type marker = readme.find(output_marker);
    ASSERT_NE(marker, std::string::npos) << "README.md has no output block under " << output_marker;
    std::string::size_type printed = 0;
    for (; marker != std::string::npos; marker = readme.find(output_marker, marker + 1)) {
        std::string excerpt = block_under(readme, output_marker, marker);
        ASSERT_NE(excerpt, "") << "README.md has no output block under " << output_marker;
        printed = result.out.find(excerpt, printed);
        ASSERT_NE(printed, std::string::npos)
            << "the README shows\n" << excerpt << "but the walkthrough printed\n" << result.out;
    }
}

// The walkthrough saves the flash, changes it and restores it: the saved
// file and a second save after the restore are compared (their cmp is
// among the statuses above), and the restore had something to do.
TEST(readme_walkthrough, saves_changes_and_restores_the_whole_flash)
{
    std::string commands = block_under(read_file(source_folder() + "/README.md"), commands_marker);
    std::smatch save, restore;
    ASSERT_TRUE(std::regex_search(commands, save, std::regex("\nbmor --save (\\S+)\n")))
        << "the walkthrough saves no flash";
    ASSERT_TRUE(std::regex_search(commands, restore, std::regex("\nbmor --restore (\\S+)\n")))
        << "the walkthrough restores no flash";
    EXPECT_EQ(save[1].str(), restore[1].str());
    EXPECT_LT(save.position(0), restore.position(0));
    EXPECT_NE(commands.find("cmp " + save[1].str() + " ", restore.position(0)), std::string::npos)
        << "the walkthrough does not compare a save after the restore with " << save[1].str();
}

}  // namespace
