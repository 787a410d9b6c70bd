// A PC whose sysfs shows a real QV4417 while twk or bmor run on the
// emulated board: every run says so on standard error, naming the device,
// and does all else as without it.
#include "tests/platform/linux_fake_tree.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string notice(const std::string& program, const std::string& device)
{
    return program + ": a real QV4417 is in this PC (" + device +
           "), but this run uses the emulated board; MLOX640_HOST=linux drives the real one\n";
}

TEST(EmulatedBesideReal, EveryRunNamesTheRealBridgesFirst)
{
    struct {
        std::string program;
        std::vector<std::string> arguments;
        std::string input;
    } const runs[] = {
        {"twk", {}, "List\n"},
        {"bmor", {"a.bin"}, ""},
        {"twk", {"--probe"}, ""},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.program + (r.arguments.empty() ? "" : " " + r.arguments.front()));
        // A PC with two cards and another device, and one without a card.
        linux_fake_tree with_cards;
        with_cards.add_device("0000:00:02.0", 0x8086, 0x1237);
        with_cards.add_device("0000:03:00.0", 0x5156, 0x4417);
        with_cards.add_device("0000:00:0c.0", 0x5156, 0x4417);
        linux_fake_tree without;
        without.add_device("0000:00:02.0", 0x8086, 0x1237);

        // Both runs in one folder, each on a new board.
        temp_folder folder;
        write_file(folder.file("a.bin"), std::string(100, 'a'));
        std::vector<program_result> results;
        for (const linux_fake_tree* tree : {&with_cards, &without}) {
            std::remove(folder.file("board.flash").c_str());
            program_run run;
            run.program = r.program == "twk" ? twk_path() : bmor_path();
            run.arguments = r.arguments;
            run.input = r.input;
            run.folder = folder.path();
            run.environment = {{"MLOX640_BOARD", folder.file("board.flash")}, {"MLOX640_SYSFS", tree->sysfs()}};
            results.push_back(run_program(run));
        }
        const std::string named = notice(r.program, "0000:00:0c.0") + notice(r.program, "0000:03:00.0");
        EXPECT_EQ(results[0].err.substr(0, named.size()), named);
        EXPECT_EQ(results[0].err.substr(named.size()), results[1].err);
        EXPECT_EQ(results[1].err.find("a real QV4417"), std::string::npos);
        EXPECT_EQ(results[0].status, 0);
        EXPECT_EQ(results[1].status, 0);
        EXPECT_EQ(results[0].out, results[1].out);
    }
}

}  // namespace
