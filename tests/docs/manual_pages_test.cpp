// The manual pages render without a single warning, carry the usual
// sections, and keep up with the programs: every command that twk's Help
// lists and every MLOX640_ setting that the platform reads is documented.
#include "tests/docs/build_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string page_source(const std::string& page)
{
    return source_folder() + "/man/" + page;
}

// The page as man shows it, as plain text, 80 columns wide.
program_result render(const std::string& page, const temp_folder& folder)
{
    return run_shell("groff -ww -man -Tutf8 -P-cbou -rLL=80n '" + page_source(page) + "'",
                     folder.path());
}

// The text of one section of a rendered page: from its heading (a line of
// its own at the left margin) to the next heading.
std::string section(const std::string& rendered, const std::string& heading)
{
    std::string::size_type start = rendered.find("\n" + heading + "\n");
    if (start == std::string::npos)
        return "";
    start += heading.size() + 2;
    static const std::regex next_heading("\n[A-Z][A-Z ]*\n");
    std::smatch match;
    std::string rest = rendered.substr(start);
    if (std::regex_search(rest, match, next_heading))
        return rest.substr(0, static_cast<std::string::size_type>(match.position(0)));
    return rest;
}

struct page_case {
    const char* page;
    std::vector<const char*> sections;
};

TEST(manual_pages, render_without_warnings_and_carry_their_sections)
{
    ASSERT_EQ(system("command -v groff >/dev/null 2>&1"), 0) << "groff is needed to render the pages";
    const page_case pages[] = {
        {"twk.1", {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXIT STATUS", "ENVIRONMENT",
                   "FILES", "EXAMPLES", "SEE ALSO"}},
        {"bmor.1", {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "FILES",
                    "EXAMPLES", "SEE ALSO"}},
        {"dcbgen.1", {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"}},
    };
    temp_folder folder;
    for (const auto& [page, sections] : pages) {
        SCOPED_TRACE(page);
        program_result result = render(page, folder);
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.err, "") << "warnings while rendering";
        for (const char* heading : sections)
            EXPECT_NE(section(result.out, heading), "") << "no section " << heading;
    }
}

// The words at the left of twk's Help summary are the command names.
std::vector<std::string> commands_in_help()
{
    temp_folder home;
    program_run run;
    run.program = twk_path();
    run.input = "Help\n";
    run.folder = home.path();
    run.environment = {{"MLOX640_BOARD", home.file("board.flash")}};
    program_result result = run_program(run);
    std::vector<std::string> names;
    std::string::size_type start = result.out.find("TWK command summary:");
    if (start == std::string::npos)
        return names;
    std::string summary = result.out.substr(start);
    std::istringstream lines(summary);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != ' ' && line.rfind("TWK>", 0) != 0)
            names.push_back(line.substr(0, line.find(' ')));
    return names;
}

TEST(manual_pages, twk_page_describes_every_command_of_help)
{
    std::vector<std::string> names = commands_in_help();
    ASSERT_GE(names.size(), 1u) << "no commands found in twk's Help";
    temp_folder folder;
    std::string commands = section(render("twk.1", folder).out, "COMMANDS");
    for (const std::string& name : names)
        EXPECT_NE(commands.find("\n       " + name), std::string::npos)
            << name << " has no entry in the COMMANDS section of twk(1)";
}

// Every MLOX640_ setting that the platform layer's sources name.
std::set<std::string> settings_read_by_the_platform()
{
    std::set<std::string> names;
    static const std::regex setting("\"(MLOX640_[A-Z_]+)\"");
    for (const auto& entry : std::filesystem::directory_iterator(source_folder() + "/platform")) {
        if (!entry.is_regular_file())
            continue;
        std::string text = read_file(entry.path().string());
        for (std::sregex_iterator it(text.begin(), text.end(), setting), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

TEST(manual_pages, twk_and_bmor_pages_document_every_setting)
{
    std::set<std::string> settings = settings_read_by_the_platform();
    ASSERT_GE(settings.size(), 1u) << "no settings found in platform/";
    temp_folder folder;
    for (const char* page : {"twk.1", "bmor.1"}) {
        SCOPED_TRACE(page);
        std::string environment = section(render(page, folder).out, "ENVIRONMENT");
        for (const std::string& name : settings)
            EXPECT_NE(environment.find(name), std::string::npos)
                << name << " is not in the ENVIRONMENT section";
    }
}

// The exit statuses that a rendered EXIT STATUS section tags: "0", "1",
// "129, 130, 143" at the left of their paragraphs.
std::set<int> statuses_tagged_in(const std::string& exit_status)
{
    std::set<int> statuses;
    static const std::regex tag("^ {7}([0-9]+(, [0-9]+)*)( |$)");
    std::istringstream lines(exit_status);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, tag))
            continue;
        std::istringstream numbers(match[1].str());
        for (std::string number; std::getline(numbers, number, ',');)
            statuses.insert(std::stoi(number));
    }
    return statuses;
}

TEST(manual_pages, twk_help_lists_the_exit_statuses_of_its_page)
{
    temp_folder folder;
    const std::set<int> on_page = statuses_tagged_in(section(render("twk.1", folder).out, "EXIT STATUS"));
    ASSERT_GE(on_page.size(), 2u) << "no exit statuses found in twk(1)";

    program_run run;
    run.program = twk_path();
    run.arguments = {"--help"};
    run.folder = folder.path();
    const std::string help = run_program(run).out;
    std::set<int> in_help;
    const std::string::size_type start = help.find("\nExit status:\n");
    ASSERT_NE(start, std::string::npos) << help;
    std::istringstream lines(help.substr(start + 14));
    static const std::regex status_line("^  ([0-9]+) ");
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::smatch match;
        if (std::regex_search(line, match, status_line))
            in_help.insert(std::stoi(match[1].str()));
    }
    EXPECT_EQ(in_help, on_page);
}

// The probe's last line, in each way it can end, is the one twk(1) quotes:
// the lead of it, up to the message bring-up would print.
TEST(manual_pages, twk_page_quotes_the_last_line_of_every_probe)
{
    temp_folder folder;
    // Filled and justified text: one blank between words.
    const std::string page =
        std::regex_replace(render("twk.1", folder).out, std::regex("[ \n]+"), " ");
    for (const char* faults : {"", "rom-map-refused", "no-bridge", "no-pci-bios"}) {
        SCOPED_TRACE(faults);
        program_run run;
        run.program = twk_path();
        run.arguments = {"--probe"};
        run.folder = folder.path();
        run.environment = {{"MLOX640_BOARD", folder.file("board.flash")}, {"MLOX640_FAULTS", faults}};
        const std::string out = run_program(run).out;
        ASSERT_GE(out.size(), 2u);
        std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
        last.pop_back();
        const std::string::size_type colon = last.find(": ");
        if (colon != std::string::npos)
            last = last.substr(0, colon + 1);
        EXPECT_NE(page.find("\"" + last), std::string::npos) << last << " is not quoted in twk(1)";
    }
}

}  // namespace
