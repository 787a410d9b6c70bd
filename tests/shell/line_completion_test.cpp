// What Tab adds to a command line: command words in the case the user
// began them, and file names where Program and Read take one.
#include "shell/line_completion.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct completion_case {
    std::string before_cursor;
    std::string insert;
    std::vector<std::string> choices;
};

void expect_completions(const std::vector<completion_case>& cases)
{
    for (const completion_case& c : cases) {
        const completion found = complete_word(c.before_cursor);
        EXPECT_EQ(found.insert, c.insert) << '"' << c.before_cursor << '"';
        EXPECT_EQ(found.choices, c.choices) << '"' << c.before_cursor << '"';
    }
}

TEST(LineCompletion, CommandWordsInTheCaseTheUserBegan)
{
    expect_completions({
        // List and ListBlocks share "List"; a second Tab shows both.
        {"Li", "st", {}},
        {"li", "st", {}},
        {"LI", "ST", {}},
        {"List", "", {"List", "ListBlocks"}},
        {"ListB", "locks ", {}},
        {"listb", "locks ", {}},
        {"t", "estblock ", {}},
        {"T", "estBlock ", {}},
        {"Del", "ete", {}},
        // Aliases complete and show like names.
        {"d", "", {"Dir", "Delete", "DeleteBlock", "DeleteAll"}},
        {"ex", "it ", {}},
        {"?", " ", {}},
        {"zz", "", {}},
        // The first word after a ";" word is a command word too.
        {"Help ; Li", "st", {}},
        {"Help;Li", "", {}},
        {"Help Li", "", {}},
        {";", "", {}},
    });
}

// Moves into a folder for the life of the object, and back.
class working_folder {
public:
    explicit working_folder(const std::string& path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~working_folder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(LineCompletion, FileNamesWhereProgramAndReadTakeOne)
{
    temp_folder folder;
    for (const char* name : {"large.txt", "lamp.bin", "sub/inner.bin", "two words", ".hidden"}) {
        std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
        write_file(folder.file(name), "x");
    }
    working_folder inside(folder.path());
    expect_completions({
        {"Read 0 lar", "ge.txt ", {}},
        {"Read 0 la", "", {"lamp.bin", "large.txt"}},
        {"r 0 la", "", {"lamp.bin", "large.txt"}},
        // A folder ends in "/" so that the name goes on inside it.
        {"Read 0 s", "ub/", {}},
        {"Read 0 sub/", "inner.bin ", {}},
        // Hidden files only after a dot; a name with a blank never, since
        // it could not stand in a command line as one word.
        {"Read 0 ", "", {"lamp.bin", "large.txt", "sub/"}},
        {"Read 0 .h", "idden ", {}},
        {"Read 0 tw", "", {}},
        {"Read 0 nowhere/x", "", {}},
        {"Program 1 big la", "", {"lamp.bin", "large.txt"}},
        {"Help ; Program 1 big lar", "ge.txt ", {}},
        // The other words of Program and Read are not file names.
        {"Read la", "", {}},
        {"Program 1 la", "", {}},
        {"Program 1 big large.txt la", "", {}},
        {"Delete la", "", {}},
    });
}

}  // namespace
