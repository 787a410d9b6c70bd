// bmor --save, --verify and --restore end to end on the emulated board: the
// backup file against the board file byte for byte, the bus trace of what a
// restore did, faults of the chips, interrupted saves and refused files.
#include "tests/reliability/board_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace reliability;

namespace {

const std::string board_name = "board.flash";
const std::string backup_name = "backup.flash";

// One line of the bus trace.
struct traced_access {
    char kind;
    uint32_t offset;
    uint32_t value;
};

std::vector<traced_access> read_trace(const std::string& path)
{
    std::vector<traced_access> accesses;
    if (!file_exists(path))
        return accesses;
    std::FILE* file = std::fopen(path.c_str(), "r");
    char kind = 0;
    unsigned offset = 0, value = 0;
    while (std::fscanf(file, " %c %x %x", &kind, &offset, &value) == 3)
        accesses.push_back({kind, offset, value});
    std::fclose(file);
    return accesses;
}

// The blocks whose erase was confirmed, and the number of program setups.
std::set<uint32_t> erased_blocks(const std::vector<traced_access>& trace)
{
    std::set<uint32_t> blocks;
    for (const traced_access& access : trace) {
        if (access.kind == 'W' && access.value == 0xD0D0D0D0)
            blocks.insert(access.offset / block_bytes);
    }
    return blocks;
}

std::size_t program_setups(const std::vector<traced_access>& trace)
{
    std::size_t setups = 0;
    for (const traced_access& access : trace)
        setups += access.kind == 'W' && access.value == 0x40404040;
    return setups;
}

std::size_t writes(const std::vector<traced_access>& trace)
{
    std::size_t count = 0;
    for (const traced_access& access : trace)
        count += access.kind == 'W';
    return count;
}

// Words of the block that differ between two boards.
std::size_t words_differing(const std::string& a, const std::string& b, int block)
{
    std::size_t count = 0;
    for (std::size_t at = static_cast<std::size_t>(block) * block_bytes; at < (block + 1) * block_bytes; at += 4)
        count += a.compare(at, 4, b, at, 4) != 0;
    return count;
}

std::string block_of(const std::string& board, int block)
{
    return board.substr(static_cast<std::size_t>(block) * block_bytes, block_bytes);
}

std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FlashBackup : public ::testing::Test {
protected:
    temp_folder folder;
    std::string board = folder.file(board_name);
    std::string backup = folder.file(backup_name);
    std::string trace = folder.file("trace.txt");

    void SetUp() override { write_file(board, start_board()); }

    program_result bmor(const std::vector<std::string>& arguments, const std::string& faults = "",
                        bool traced = false)
    {
        program_run run;
        run.program = bmor_path();
        run.arguments = arguments;
        run.folder = folder.path();
        run.environment = {{"MLOX640_BOARD", board}};
        if (!faults.empty())
            run.environment.push_back({"MLOX640_FAULTS", faults});
        if (traced) {
            std::remove(trace.c_str());
            run.environment.push_back({"MLOX640_TRACE", trace});
        }
        return run_program(run);
    }

    program_result twk(const std::string& input)
    {
        return run_on_board(folder, "twk", {}, input, "");
    }
};

std::string describe(const program_result& result)
{
    return "status " + std::to_string(result.status) + ", signal " + std::to_string(result.signal) +
           "\n--- stdout ---\n" + result.out + "\n--- stderr ---\n" + result.err;
}

TEST_F(FlashBackup, SaveWritesTheBoardFileByteForByteAndReplacesAnOldFile)
{
    write_file(backup, "an older backup");
    const program_result result = bmor({"--save", backup_name}, "", true);
    ASSERT_EQ(result.status, 0) << describe(result);
    EXPECT_EQ(result.out, bmor_banner + bring_up_lines + "Saving flash to backup.flash\n"
                                                           "Flash saved to backup.flash: 4194304 bytes\n");
    EXPECT_EQ(result.err, "");
    // The header of block 0 sits in the exchanged first 64 bytes: the file
    // holds it where the board file does.
    EXPECT_TRUE(read_file(backup) == read_file(board)) << "the saved file differs from the board file";
    EXPECT_EQ(writes(read_trace(trace)), 0u) << "a save only reads the flash";
    EXPECT_EQ(files_in(folder.path()), (std::vector<std::string>{backup_name, board_name, "trace.txt"}));
    struct stat status {};
    ASSERT_EQ(stat(backup.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & 0044, 0u) << "a saved flash is readable like any new file";
}

// Over an existing file the save keeps that file's permission bits; a FILE
// that is a symbolic link is saved into the link's target, as cp would,
// with the temporary file beside the target; a link to nothing is refused.
TEST_F(FlashBackup, SaveKeepsTheOldFilesPermissionsAndWritesThroughALink)
{
    struct save_case {
        const char* what;
        std::string link;    // made under the folder, to target; empty for none
        std::string target;  // the file that receives the flash, under the folder
        bool exists;         // the target is there before, with mode
        mode_t mode;
        int status;
    };
    const save_case cases[] = {
        {"a private backup", "", "backup.flash", true, 0600, 0},
        {"a backup for the group", "", "backup.flash", true, 0640, 0},
        {"a link to a private backup in another folder", "link.flash", "saved/backup.flash", true, 0600, 0},
        {"a link to a file not yet made", "link.flash", "saved/backup.flash", false, 0, 1},
    };
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder.file("saved"));
        std::filesystem::remove(folder.file("link.flash"));
        std::filesystem::remove(backup);
        std::filesystem::create_directories(folder.file("saved"));
        const std::string target = folder.file(c.target);
        if (c.exists) {
            write_file(target, "an older backup");
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        }
        if (!c.link.empty()) {
            ASSERT_EQ(::symlink(target.c_str(), folder.file(c.link).c_str()), 0);
        }
        const std::string named = c.link.empty() ? c.target : c.link;

        const program_result result = bmor({"--save", named});
        EXPECT_EQ(result.status, c.status) << describe(result);
        if (!c.link.empty()) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder.file(c.link)));
        }
        EXPECT_EQ(files_in(folder.file("saved")),
                  c.target.rfind("saved/", 0) == 0 && c.exists ? std::vector<std::string>{"backup.flash"}
                                                                : std::vector<std::string>{});
        if (c.status != 0) {
            EXPECT_EQ(result.out.find("Flash saved"), std::string::npos) << describe(result);
            EXPECT_FALSE(file_exists(target));
            continue;
        }
        EXPECT_TRUE(read_file(target) == read_file(board)) << "the saved file differs from the board file";
        struct stat status {};
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
    }
}

TEST_F(FlashBackup, RoundTripBringsAChangedBoardBackByteForByte)
{
    const std::string before = read_file(board);
    ASSERT_EQ(bmor({"--save", backup_name}).status, 0);

    write_file(folder.file("new"), copied_image_file(300000, 21));
    const program_result changed = twk("Delete 2\ny\nDeleteBlock 5\ny\nProgram 7 new new 2\n");
    ASSERT_EQ(changed.status, 0) << describe(changed);
    ASSERT_NE(read_file(board), before);

    const program_result restored = bmor({"--restore", backup_name});
    ASSERT_EQ(restored.status, 0) << describe(restored);
    EXPECT_NE(restored.out.find("Flash block 2 erased and programmed: "), std::string::npos) << restored.out;
    EXPECT_NE(restored.out.find("Flash block 0 kept\n"), std::string::npos) << restored.out;

    ASSERT_EQ(bmor({"--save", "again.flash"}).status, 0);
    EXPECT_TRUE(read_file(folder.file("again.flash")) == read_file(backup));
    EXPECT_TRUE(read_file(board) == before);
}

// A file made from the start board by changing some of its bytes.
struct restore_case {
    const char* name;
    std::vector<std::pair<std::size_t, uint8_t>> bytes;  // file offset, new value
    std::set<uint32_t> erased;                           // blocks that need an erase
};

TEST_F(FlashBackup, RestoreTouchesOnlyWhatDiffersAndErasesOnlyWhereABitMustRise)
{
    const std::string start = start_board();
    const restore_case cases[] = {
        {"unchanged", {}, {}},
        // Bits that only fall: the header word in the exchanged first 64
        // bytes, the leftover bytes of block 5, an erased block written.
        {"programming only",
         {{36, 0x00}, {35, 0x00}, {5 * block_bytes + 150, 0x00}, {9 * block_bytes, 0x12},
          {9 * block_bytes + 4097, 0x34}, {16 * block_bytes - 1, 0x00}},
         {}},
        // A bit that must rise in block 0's exchanged bytes and in block 2;
        // block 6 needs only programming.
        {"erases",
         {{40, 0xFF}, {2 * block_bytes + 70, 0xFF}, {6 * block_bytes + 3000, 0x00}},
         {0, 2}},
    };
    for (const restore_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(board, start);
        std::string wanted = start;
        for (const auto& [at, value] : c.bytes) {
            ASSERT_NE(static_cast<uint8_t>(wanted[at]), value);
            wanted[at] = static_cast<char>(value);
        }
        write_file(backup, wanted);

        const program_result result = bmor({"--restore", backup_name}, "", true);
        ASSERT_EQ(result.status, 0) << describe(result);
        EXPECT_TRUE(read_file(board) == wanted) << "the board does not equal the file";

        const std::vector<traced_access> accesses = read_trace(trace);
        EXPECT_EQ(erased_blocks(accesses), c.erased);
        std::size_t words_programmed = 0;
        std::string lines;
        int kept = 0, programmed = 0, erased = 0;
        for (int block = 0; block < 16; ++block) {
            const std::size_t changed = words_differing(start, wanted, block);
            if (c.erased.count(block) != 0) {
                // After the erase, every word that is not erased in the file.
                std::size_t not_erased = 0;
                const std::string bytes = block_of(wanted, block);
                for (std::size_t at = 0; at < block_bytes; at += 4)
                    not_erased += bytes.compare(at, 4, "\xFF\xFF\xFF\xFF") != 0;
                words_programmed += not_erased;
                lines += "Flash block " + std::to_string(block) + " erased and programmed: " +
                         std::to_string(not_erased) + " words\n";
                ++erased;
            } else if (changed != 0) {
                words_programmed += changed;
                lines += "Flash block " + std::to_string(block) + " programmed: " + std::to_string(changed) +
                         " words\n";
                ++programmed;
            } else {
                lines += "Flash block " + std::to_string(block) + " kept\n";
                ++kept;
            }
        }
        EXPECT_EQ(program_setups(accesses), words_programmed);
        if (c.bytes.empty()) {
            EXPECT_EQ(writes(accesses), 0u) << "an unchanged flash is only read";
        }
        char summary[160];
        std::snprintf(summary, sizeof summary,
                      "Flash restored from backup.flash: %d blocks kept, %d programmed, %d erased and programmed\n",
                      kept, programmed, erased);
        EXPECT_EQ(result.out, bmor_banner + bring_up_lines + "Restoring flash from backup.flash\n" + lines + summary);
    }
}

TEST_F(FlashBackup, VerifyShowsEachDifferingByteWhereverItIs)
{
    const std::string start = read_file(board);
    struct verify_case {
        std::size_t at;  // file offset of the one changed byte
        int block;
    };
    const verify_case cases[] = {
        {3 * block_bytes + 0x100, 3}, {3 * block_bytes + 0x101, 3}, {3 * block_bytes + 0x102, 3},
        {3 * block_bytes + 0x103, 3}, {5, 0},   {33, 0},           {63, 0},
        {64, 0},                      {16 * block_bytes - 1, 15},
    };
    for (const verify_case& c : cases) {
        SCOPED_TRACE(c.at);
        std::string file = start;
        file[c.at] = static_cast<char>(file[c.at] ^ 0x5A);
        write_file(backup, file);
        const program_result result = bmor({"--verify", backup_name}, "", true);
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "Verifying flash against backup.flash\n"
                      "Offset 0x%06zx: flash 0x%02x, file 0x%02x\n"
                      "1 byte differs, in 1 of 16 blocks: %d\n",
                      c.at, static_cast<uint8_t>(start[c.at]), static_cast<uint8_t>(file[c.at]), c.block);
        EXPECT_EQ(result.out, bmor_banner + bring_up_lines + expected);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(writes(read_trace(trace)), 0u);
    }
    EXPECT_TRUE(read_file(board) == start);

    // Equal: status 0.
    write_file(backup, start);
    const program_result equal = bmor({"--verify", backup_name});
    EXPECT_EQ(equal.status, 0);
    EXPECT_EQ(equal.out, bmor_banner + bring_up_lines +
                             "Verifying flash against backup.flash\nFlash and backup.flash are equal\n");

    // Many differences: the first eight are shown, all are counted.
    std::string file = start;
    for (std::size_t at : {7 * block_bytes, 7 * block_bytes + 1, 7 * block_bytes + 9, 8 * block_bytes + 4})
        file[at] = static_cast<char>(~file[at]);
    for (std::size_t at = 10 * block_bytes + 256; at < 10 * block_bytes + 256 + 20; ++at)
        file[at] = static_cast<char>(~file[at]);
    write_file(backup, file);
    const program_result many = bmor({"--verify", backup_name});
    EXPECT_EQ(many.status, 1);
    const std::string tail = "24 bytes differ, in 3 of 16 blocks: 7 8 10\n";
    ASSERT_GE(many.out.size(), tail.size());
    EXPECT_EQ(many.out.substr(many.out.size() - tail.size()), tail);
    std::size_t shown = 0;
    for (std::size_t at = many.out.find("Offset 0x"); at != std::string::npos; at = many.out.find("Offset 0x", at + 1))
        ++shown;
    EXPECT_EQ(shown, 8u) << many.out;
    EXPECT_NE(many.out.find("Offset 0x280103: "), std::string::npos) << many.out;
    EXPECT_EQ(many.out.find("Offset 0x280104: "), std::string::npos) << many.out;
}

// The board file before, the backup file, what each block must hold after a
// restore that stopped at failing.
void expect_stopped_at(const std::string& before, const std::string& wanted, const std::string& after, int failing)
{
    for (int block = 0; block < 16; ++block) {
        SCOPED_TRACE("block " + std::to_string(block));
        if (block < failing) {
            EXPECT_TRUE(block_of(after, block) == block_of(wanted, block));
        } else if (block > failing) {
            EXPECT_TRUE(block_of(after, block) == block_of(before, block));
        }
    }
}

// The file offset of the first word of block for which differs(at) holds.
template <typename predicate>
std::size_t first_word(int block, predicate differs)
{
    for (std::size_t at = static_cast<std::size_t>(block) * block_bytes; at < (block + 1) * block_bytes; at += 4) {
        if (differs(at))
            return at;
    }
    return std::string::npos;
}

TEST_F(FlashBackup, RestoreStopsAtTheBlockThatFailsAndChangesNothingBeyondIt)
{
    const std::string before = start_board();
    // Blocks 1, 4 and 9 are erased and need only programming; in blocks 3
    // and 6 a bit rises, so they need erases.
    std::string wanted = before;
    for (std::size_t at = 1 * block_bytes; at < 1 * block_bytes + 5000; ++at)
        wanted[at] = static_cast<char>(at * 3);
    wanted[3 * block_bytes + 10] = static_cast<char>(0xFF);
    wanted[3 * block_bytes + 11] = static_cast<char>(0x00);
    wanted[4 * block_bytes + 100] = static_cast<char>(0x00);
    wanted[6 * block_bytes + 70] = static_cast<char>(0xFF);
    for (std::size_t at = 9 * block_bytes + 64; at < 9 * block_bytes + 640; ++at)
        wanted[at] = static_cast<char>(at);
    write_file(backup, wanted);

    const auto byte = [](const std::string& board, std::size_t at) { return static_cast<uint8_t>(board[at]); };
    // Where each fault meets the restore: after an erase, the first word
    // that is not erased in the file is programmed first, and a lost write
    // leaves its lane erased; without an erase, the first word that differs
    // is programmed, and a lost write leaves the lane's old byte.
    const std::size_t first_in_1 = first_word(1, [&](std::size_t at) { return wanted.compare(at, 4, before, at, 4) != 0; });
    const std::size_t first_in_3 = first_word(3, [&](std::size_t at) { return wanted.compare(at, 4, "\xFF\xFF\xFF\xFF") != 0; });
    const std::size_t lane_2_in_3 = first_word(3, [&](std::size_t at) { return byte(wanted, at + 2) != 0xFF; });
    const std::size_t lane_3_in_9 = first_word(9, [&](std::size_t at) { return byte(wanted, at + 3) != byte(before, at + 3); });
    const auto at_offset = [](const char* what, int block, std::size_t at) {
        char text[96];
        std::snprintf(text, sizeof text, "ERROR: %s flash block %d at offset 0x%06zx", what, block, at);
        return std::string(text);
    };

    struct fault_case {
        std::string faults;
        int failing;
        std::string message;  // the start of the last line
    };
    const fault_case cases[] = {
        {"erase-error=2@3", 3, "ERROR: erasing flash block 3\n"},
        {"erase-error=F", 3, "ERROR: erasing flash block 3\n"},
        {"erase-error=1@6", 6, "ERROR: erasing flash block 6\n"},
        {"program-error=1@3", 3, at_offset("programming", 3, first_in_3) + "\n"},
        {"program-error=F@4", 4, at_offset("programming", 4, 4 * block_bytes + 100) + "\n"},
        {"program-error=F", 1, at_offset("programming", 1, first_in_1) + "\n"},
        {"lost-write=4@3", 3, at_offset("verifying", 3, lane_2_in_3) + ": "},
        {"lost-write=8@9", 9, at_offset("verifying", 9, lane_3_in_9) + ": "},
        {"stuck=1", 1, at_offset("programming", 1, first_in_1) + "\n"},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.faults);
        write_file(board, before);
        const program_result result = bmor({"--restore", backup_name}, c.faults);
        EXPECT_EQ(result.status, 1);
        ASSERT_GE(result.out.size(), 2u);
        const std::string::size_type last_line = result.out.rfind('\n', result.out.size() - 2) + 1;
        EXPECT_EQ(result.out.substr(last_line, c.message.size()), c.message) << result.out;
        EXPECT_NE(result.out.find("Flash block " + std::to_string(c.failing - 1) + " "), std::string::npos);
        EXPECT_EQ(result.out.find("Flash block " + std::to_string(c.failing) + " "), std::string::npos);
        expect_stopped_at(before, wanted, read_file(board), c.failing);
    }
}

// SIGTERM while a restore programs on slowed chips: the word in progress
// is finished and the chips are back in read-array mode before bmor says
// why it stops and exits with 128 + the signal; nothing outside the block
// being restored has changed.
TEST_F(FlashBackup, SigtermDuringARestoreEndsItAfterTheWordInProgress)
{
    const std::string before = read_file(board);
    std::string wanted = before;
    for (std::size_t at = 7 * block_bytes; at < 8 * block_bytes; ++at)
        wanted[at] = static_cast<char>(at * 13 + at / 4096);
    write_file(backup, wanted);

    program_run run;
    run.program = "/bin/bash";
    // Each word program stays busy for a million status reads: nearly all
    // of the restore's time is spent inside a word program.
    run.arguments = {"-c",
                     "MLOX640_FAULTS=busy=1000000 \"$1\" --restore backup.flash >out.txt & pid=$!\n"
                     "until grep -q 'Restoring flash' out.txt 2>/dev/null; do sleep 0.01; done\n"
                     "sleep 0.3; kill -TERM $pid; wait $pid",
                     "bash", bmor_path()};
    run.folder = folder.path();
    run.environment = {{"MLOX640_BOARD", board}};
    const program_result result = run_program(run);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 128 + SIGTERM) << describe(result);
    const std::string out = read_file(folder.file("out.txt"));
    const std::string told = "ERROR: interrupted by SIGTERM\n";
    ASSERT_GE(out.size(), told.size());
    EXPECT_EQ(out.substr(out.size() - told.size()), told) << out;
    EXPECT_EQ(out.find("Flash block 7 "), std::string::npos) << out;
    const std::string after = read_file(board);
    EXPECT_EQ(bytes_changed_outside(before, after, 1u << 7), 0u);
    EXPECT_NE(block_of(after, 7), block_of(before, 7)) << "the restore had begun on block 7";
}

// A file that cannot be a whole flash, or a command line that misuses the
// options: refused before bring-up, with the board file as it was.
TEST_F(FlashBackup, BadFilesAndCommandLinesAreRefusedBeforeTheBoardIsTouched)
{
    const std::string before = read_file(board);
    write_file(folder.file("short.flash"), std::string(4096, '\0'));
    write_file(folder.file("long.flash"), std::string(board_bytes + 1, '\0'));
    std::filesystem::create_directory(folder.file("folder.flash"));
    ASSERT_EQ(mkfifo(folder.file("fifo.flash").c_str(), 0600), 0);

    struct file_case {
        std::string file;
        std::string message;
    };
    const file_case files[] = {
        {"short.flash", "ERROR: short.flash is 4096 bytes, not 4194304: it does not hold the whole flash\n"},
        {"long.flash", "ERROR: long.flash is 4194305 bytes, not 4194304: it does not hold the whole flash\n"},
        {"folder.flash", "ERROR: folder.flash is not a regular file\n"},
        {"fifo.flash", "ERROR: fifo.flash is not a regular file\n"},
        {"missing.flash", "ERROR: cannot open missing.flash: No such file or directory\n"},
    };
    for (const char* option : {"--verify", "--restore"}) {
        for (const file_case& c : files) {
            SCOPED_TRACE(std::string(option) + " " + c.file);
            const program_result result = bmor({option, c.file}, "", true);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, bmor_banner + c.message);
            EXPECT_TRUE(read_trace(trace).empty());
            EXPECT_TRUE(read_file(board) == before);
        }
    }
    // A save never replaces the board file, nor something that is not a file.
    for (const file_case& c : {file_case{board_name, "ERROR: board.flash is the board file itself\n"},
                               file_case{"folder.flash", "ERROR: folder.flash is not a regular file\n"},
                               file_case{"fifo.flash", "ERROR: fifo.flash is not a regular file\n"}}) {
        SCOPED_TRACE("--save " + c.file);
        const program_result result = bmor({"--save", c.file}, "", true);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, bmor_banner + c.message);
        EXPECT_TRUE(read_file(board) == before);
    }

    // Misused options: a usage line on standard error, status 2, and not
    // even the board file is opened.
    std::remove(board.c_str());
    const std::vector<std::vector<std::string>> command_lines = {
        {"--save"},
        {"--restore", "short.flash", "extra.bin"},
        {"a.bin", "--verify", "long.flash"},
        {"--save", "x.flash", "--verify", "long.flash"},
        {"--restore", "--restore"},
    };
    for (const std::vector<std::string>& arguments : command_lines) {
        SCOPED_TRACE(arguments.front() + " ...");
        const program_result result = bmor(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("bmor: ", 0), 0u) << result.err;
        EXPECT_FALSE(file_exists(board));
        EXPECT_FALSE(file_exists(folder.file("x.flash")));
    }
}

TEST_F(FlashBackup, HelpNamesTheThreeOptionsAndTouchesNoBoard)
{
    std::remove(board.c_str());
    const program_result result = bmor({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const char* line : {"  --save FILE ", "  --verify FILE ", "  --restore FILE "})
        EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
    EXPECT_FALSE(file_exists(board));
}

// A save that ends before it is whole leaves the old file as it was and no
// temporary file behind: the size limit of the shell stops the writing, as
// a signal (SIGXFSZ) or, with that signal ignored, as a failing write; and
// SIGTERM arrives while the save waits on its trace.
TEST_F(FlashBackup, AnInterruptedSaveLeavesTheOldFile)
{
    const std::string old_backup(board_bytes, 'o');
    struct interruption {
        std::string name;
        std::string script;  // $1 is bmor
        int status;
        int signal;
        std::string last_line;
    };
    const interruption cases[] = {
        {"size limit signal", "ulimit -c 0; ulimit -f 1024; exec \"$1\" --save backup.flash", -1, SIGXFSZ, ""},
        {"size limit error", "trap '' XFSZ; ulimit -f 1024; exec \"$1\" --save backup.flash", 1, 0,
         "ERROR: writing backup.flash: File too large\n"},
        // With the trace on, the save takes long enough (every word read is
        // a line of it) for the signal to come while the new file is made.
        {"SIGTERM",
         "MLOX640_TRACE=trace.txt \"$1\" --save backup.flash & pid=$!\n"
         "until compgen -G 'backup.flash.*' >/dev/null; do :; done\n"
         "kill -TERM $pid; wait $pid; status=$?; rm trace.txt; exit $status",
         128 + SIGTERM, 0, ""},
    };
    for (const interruption& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(backup, old_backup);
        program_run run;
        run.program = "/bin/bash";
        run.arguments = {"-c", c.script, "bash", bmor_path()};
        run.folder = folder.path();
        run.environment = {{"MLOX640_BOARD", board}};
        const program_result result = run_program(run);
        ASSERT_FALSE(result.timed_out);
        if (c.signal != 0) {
            EXPECT_EQ(result.signal, c.signal) << describe(result);
        } else {
            EXPECT_EQ(result.status, c.status) << describe(result);
        }
        if (!c.last_line.empty()) {
            ASSERT_GE(result.out.size(), c.last_line.size());
            EXPECT_EQ(result.out.substr(result.out.size() - c.last_line.size()), c.last_line);
        }
        EXPECT_TRUE(read_file(backup) == old_backup);
        EXPECT_EQ(files_in(folder.path()), (std::vector<std::string>{backup_name, board_name}));
    }
}

}  // namespace
