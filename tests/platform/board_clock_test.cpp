// The modelled board clock: what it counts for the flash operations, the
// report that prices the counts, its setting, and the file the programs
// write at their end.
#include "board/flash.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/state.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

std::map<std::string, uint64_t> report_values(const std::string& report)
{
    std::map<std::string, uint64_t> values;
    std::istringstream lines(report);
    std::string name;
    uint64_t value = 0;
    while (lines >> name >> value)
        values[name] = value;
    return values;
}

// Counted by hand from the command sequences. An erase or a word program:
// dummy read, command, dummy read, confirm or data (2 reads, 2 writes);
// the poll rounds that read busy (dummy read, read status, status read)
// lie inside the chips' time; the round that reads ready (2 reads, 1
// write); dummy read and read array (1 read, 1 write). So 5 reads and 4
// writes each, whatever the chips' busy count; each read_flash_word is 1
// read.
TEST(BoardClock, CountsWhatARealBoardWouldSpendWhateverTheBusyCount)
{
    for (const uint32_t busy : {0u, 1u, 5u}) {
        SCOPED_TRACE(busy);
        flash_board board;
        emulated_faults faults;
        faults.busy = busy;
        open_flash_board(board, faults);
        emulated.clock = {};
        erase_flash_block(2);
        program_flash_word(2 * 0x40000, 0x12345678);
        for (int32_t at : {0, 4, 2 * 0x40000})
            read_flash_word(at);
        EXPECT_EQ(emulated.clock.erases, 1u);
        EXPECT_EQ(emulated.clock.programs, 1u);
        EXPECT_EQ(emulated.clock.reads, 5u + 5u + 3u);
        EXPECT_EQ(emulated.clock.writes, 4u + 4u);
        EXPECT_EQ(emulated.clock.busy_accesses, 2 * 3 * busy);
        EXPECT_EQ(board.trace.size(), 13u + 8u + 2 * 3 * busy);

        const auto values = report_values(board_time_report(emulated.clock, typical_board_timing));
        EXPECT_EQ(values.at("erase_ns"), 1'000'000'000u);
        EXPECT_EQ(values.at("program_ns"), 9'000u);
        EXPECT_EQ(values.at("access_ns"), 21'000u);
        EXPECT_EQ(values.at("total_ns"), 1'000'030'000u);
    }
}

TEST(BoardClock, ALaneByLaneProgramCountsOnceForTheFourChips)
{
    flash_board board;
    open_flash_board(board);
    set_emulated_fast_path(false);
    emulated.clock = {};
    program_flash_word(0x40000, 0x0F0F0F0F);
    erase_flash_block(1);
    EXPECT_EQ(emulated.clock.programs, 1u);
    EXPECT_EQ(emulated.clock.erases, 1u);
    EXPECT_EQ(emulated.clock.reads + emulated.clock.writes, 18u);
    set_emulated_fast_path(true);
}

TEST(BoardClock, TimingSettingNamesItsFiguresAndRefusesAnythingElse)
{
    struct timing_case {
        std::string text;
        bool good;
        board_timing expected;
    };
    const timing_case cases[] = {
        {"", true, typical_board_timing},
        {"erase-ns=1600000000", true, {1'600'000'000, 9'000, 1'000}},
        {"access-ns=600,program-ns=6000,", true, {1'000'000'000, 6'000, 600}},
        {"access-ns=0", true, {1'000'000'000, 9'000, 0}},
        {"erase=1", false, {}},
        {"erase-ns", false, {}},
        {"erase-ns=", false, {}},
        {"erase-ns=1s", false, {}},
        {"program-ns=-5", false, {}},
        {"access-ns=99999999999999999999", false, {}},
    };
    for (const timing_case& c : cases) {
        SCOPED_TRACE(c.text);
        board_timing timing = typical_board_timing;
        std::string error;
        EXPECT_EQ(parse_board_timing(c.text, timing, error), c.good);
        if (c.good) {
            EXPECT_EQ(timing.erase_ns, c.expected.erase_ns);
            EXPECT_EQ(timing.program_ns, c.expected.program_ns);
            EXPECT_EQ(timing.access_ns, c.expected.access_ns);
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(timing.erase_ns, typical_board_timing.erase_ns);  // unchanged
        }
    }
}

TEST(BoardClock, ReportHoldsTotalsPastSixtyFourBits)
{
    // A long run at the largest figures the setting takes: every product
    // and the total are told exactly, not wrapped.
    board_counts counts;
    counts.erases = 3;
    counts.programs = 20'000'000'000;
    counts.reads = UINT64_MAX;
    counts.writes = 1;
    const board_timing figures = {1'000'000'000'000'000, 1'000'000'000'000'000, 1'000'000'000'000'000};
    const std::string report = board_time_report(counts, figures);
    EXPECT_EQ(report.substr(0, report.find("erases ")),
              "total_ns 18446744093709551619000000000000000\n"
              "erase_ns 3000000000000000\n"
              "program_ns 20000000000000000000000000\n"
              "access_ns 18446744073709551616000000000000000\n");
    EXPECT_NE(report.find("reads 18446744073709551615\n"), std::string::npos) << report;
}

class BoardTimeFile : public testing::Test {
protected:
    program_result run(const std::vector<std::pair<std::string, std::string>>& settings,
                       const std::vector<std::string>& arguments = {"small.bin"})
    {
        program_run r;
        r.program = bmor_path();
        r.arguments = arguments;
        r.folder = folder.path();
        r.environment = {{"MLOX640_BOARD", board}};
        r.environment.insert(r.environment.end(), settings.begin(), settings.end());
        return run_program(r);
    }
    void SetUp() override
    {
        std::string used(0x400000, '\xFF');
        used[0x100] = 0;  // block 0 holds data: it is erased
        write_file(board, used);
        // 48 bytes: 12 data words, of which the last two are all ones.
        std::string file(48, '\x11');
        file.replace(40, 8, 8, '\xFF');
        write_file(folder.file("small.bin"), file);
    }
    temp_folder folder;
    std::string board = folder.file("board.flash");
    std::string time_file = folder.file("board.time");
};

TEST_F(BoardTimeFile, BmorWritesTheTotalAndItsPartsAtItsEnd)
{
    const program_result result = run({{"MLOX640_BOARD_TIME", time_file}});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto values = report_values(read_file(time_file));
    // One erase; 16 header words and 10 data words programmed, the two
    // words of all ones not.
    EXPECT_EQ(values.at("erases"), 1u);
    EXPECT_EQ(values.at("programs"), 26u);
    EXPECT_EQ(values.at("erase_ns"), values.at("erases") * values.at("erase_time_ns"));
    EXPECT_EQ(values.at("program_ns"), values.at("programs") * values.at("program_time_ns"));
    EXPECT_EQ(values.at("access_ns"), (values.at("reads") + values.at("writes")) * values.at("access_time_ns"));
    EXPECT_EQ(values.at("total_ns"), values.at("erase_ns") + values.at("program_ns") + values.at("access_ns"));
    // The accesses of the operations and the reads of the erased check and
    // of the verify, as the trace shows them.
    const program_result traced =
        run({{"MLOX640_BOARD_TIME", time_file}, {"MLOX640_TRACE", folder.file("trace")}});
    ASSERT_EQ(traced.status, 0);
    const std::string trace = read_file(folder.file("trace"));
    const auto traced_values = report_values(read_file(time_file));
    EXPECT_EQ(traced_values.at("reads") + traced_values.at("writes") + traced_values.at("busy_accesses"),
              trace.size() / 20);
    // Block 0 now reads as data, not erased: erased again.
    EXPECT_EQ(traced_values.at("erases"), 1u);
}

TEST_F(BoardTimeFile, FiguresComeFromTheTimingSetting)
{
    const program_result result =
        run({{"MLOX640_BOARD_TIME", time_file}, {"MLOX640_BOARD_TIMING", "erase-ns=5,program-ns=3,access-ns=0"}});
    ASSERT_EQ(result.status, 0);
    const auto values = report_values(read_file(time_file));
    EXPECT_EQ(values.at("total_ns"), 1u * 5 + 26u * 3);
}

TEST_F(BoardTimeFile, BadSettingsEndTheProgramBeforeTheBoardIsTouched)
{
    const std::string before = read_file(board);
    struct setting_case {
        std::vector<std::pair<std::string, std::string>> settings;
        std::string message;
    };
    const setting_case cases[] = {
        {{{"MLOX640_BOARD_TIMING", "erase-ns=fast"}}, "bmor: MLOX640_BOARD_TIMING: erase-ns=fast: expected"},
        {{{"MLOX640_BOARD_TIME", board}}, "bmor: MLOX640_BOARD_TIME: " + board + ": is the board file\n"},
        {{{"MLOX640_BOARD_TIME", folder.path()}}, "bmor: MLOX640_BOARD_TIME: " + folder.path() + ": "},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(c.message);
        const program_result result = run(c.settings);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.substr(0, c.message.size()), c.message);
        EXPECT_TRUE(read_file(board) == before);
    }
}

TEST_F(BoardTimeFile, AProgramThatEndsOnAFailureStillWritesIt)
{
    // The bridge is missing: bring-up ends bmor before any flash access.
    const program_result result = run({{"MLOX640_BOARD_TIME", time_file}, {"MLOX640_FAULTS", "no-bridge"}});
    EXPECT_EQ(result.status, 1);
    const auto values = report_values(read_file(time_file));
    EXPECT_EQ(values.at("total_ns"), 0u);
    EXPECT_EQ(values.at("erase_time_ns"), 1'000'000'000u);
}

}  // namespace
