// The word operations' addresses and the exact order of their bus accesses.
#include "board/flash.h"
#include "store/image_header.h"
#include "tests/support/flash_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One expected bus access: kind 'R' or 'W' and an offset from the flash window. The value is
// compared only where check_value is set, because reads whose result does not matter leave it
// clear.
struct expected_access {
    char kind;
    uint32_t offset;
    uint32_t value;
    bool check_value;
};

// Renders the whole trace, one access per line, so a failing check shows the full sequence.
std::string show(const std::vector<bus_access>& trace)
{
    std::string text;
    char line[40];
    for (const bus_access& a : trace) {
        std::snprintf(line, sizeof line, "%c %08x %08x\n", a.kind, a.offset, a.value);
        text += line;
    }
    return text;
}

void expect_trace(const std::vector<bus_access>& trace, const std::vector<expected_access>& expected)
{
    // The sizes are asserted first so the loop below never indexes past the end of trace.
    ASSERT_EQ(trace.size(), expected.size()) << show(trace);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(trace[i].kind, expected[i].kind) << "access " << i << "\n" << show(trace);
        EXPECT_EQ(trace[i].offset, expected[i].offset) << "access " << i << "\n" << show(trace);
        if (expected[i].check_value) {
            EXPECT_EQ(trace[i].value, expected[i].value) << "access " << i << "\n" << show(trace);
        }
    }
}

// A dummy read: the window's first word, whatever it reads.
constexpr expected_access dummy_read{'R', 0, 0, false};

expected_access write_of(uint32_t offset, uint32_t value) { return {'W', offset, value, true}; }

// The status polls: busy rounds, then the round that reads all four ready.
void add_polls(std::vector<expected_access>& expected, uint32_t address, uint32_t busy)
{
    // Runs busy + 1 rounds, each being a dummy read, a status command written to the address and a
    // status read there. With busy 0 that is three accesses.
    for (uint32_t round = 0; round <= busy; ++round) {
        expected.push_back(dummy_read);
        expected.push_back(write_of(address, 0x70707070));
        expected.push_back({'R', address, 0, false});
    }
}

// Leaving program or erase is a dummy read followed by an all-ones word written at offset 0.
void add_read_array(std::vector<expected_access>& expected)
{
    expected.push_back(dummy_read);
    expected.push_back(write_of(0, 0xFFFFFFFF));
}

class FlashAccess : public testing::Test {
protected:
    void SetUp() override { open_flash_board(board); }
    flash_board board;
};

TEST_F(FlashAccess, OffsetsInTheFirst64BytesHaveTheirHalvesExchanged)
{
    struct offset_case {
        int32_t offset;
        uint32_t physical;
    };
    // Offsets 0 to 31 land 32 bytes higher and offsets 32 to 63 land 32 bytes lower, with the low
    // two bits dropped: 5 goes to 36 and 35 goes to 0. From 64 upward an offset is its own
    // physical address.
    const offset_case cases[] = {
        {0, 32},         {1, 32},         {2, 32},          {3, 32},           {4, 36},
        {5, 36},         {28, 60},        {31, 60},         {32, 0},           {35, 0},
        {60, 28},        {63, 28},        {64, 64},         {67, 64},          {0x3FFFC, 0x3FFFC},
        {0x40000, 0x40000}, {0x80000, 0x80000}, {0xC0020, 0xC0020}, {0x3C0000, 0x3C0000}, {0x3FFFFC, 0x3FFFFC},
    };
    // Each physical word gets its own value, so a read shows where it went.
    for (const offset_case& c : cases) {
        // Byte lane n holds byte n of the physical offset XOR 0x5A, so the word at physical 36
        // reads 0x5A5A5A7E.
        for (uint32_t lane = 0; lane < 4; ++lane)
            board.flash[c.physical + lane] = static_cast<uint8_t>((c.physical >> (8 * lane)) ^ 0x5A);
    }
    for (const offset_case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(flash_word_address(c.offset), flash_window + c.physical);
        board.trace.clear();
        const uint32_t expected = c.physical ^ 0x5A5A5A5A;
        EXPECT_EQ(read_flash_word(c.offset), expected);
        // A read is one bus read: no dummy read, no command.
        expect_trace(board.trace, {{'R', c.physical, expected, true}});
    }
}

TEST_F(FlashAccess, ProgrammedWordsReadBackAtTheirOwnOffsets)
{
    const int32_t offsets[] = {0, 4, 28, 32, 36, 60, 64, 0x40000, 0x3C0000, 0x3FFFFC};
    for (int32_t offset : offsets) {
        // The low byte comes from the offset with bit 0 forced on, so no value is all ones or all
        // zeros.
        const uint32_t value = 0x12345600u | static_cast<uint32_t>(offset & 0xFF) | 1;
        ASSERT_EQ(program_flash_word(offset, value), 1) << offset;
        EXPECT_EQ(read_flash_word(offset), value) << offset;
        // Checks the backing bytes too, so a write that landed elsewhere cannot pass by being read
        // back through the same wrong mapping.
        EXPECT_EQ(flash_word_at(board.flash, offset), value) << offset;
    }
}

TEST_F(FlashAccess, ProgramRunsSetupDataPollsAndReadArrayInOrder)
{
    for (uint32_t busy : {0u, 1u, 3u}) {
        SCOPED_TRACE(busy);
        emulated_faults faults;
        faults.busy = busy;
        // Each round opens the board afresh with that busy count, so the trace holds only this
        // program.
        open_flash_board(board, faults);
        // Offset 8 lies in the exchanged half: its word is at physical 40.
        ASSERT_EQ(program_flash_word(8, 0xCAFE0123), 1);
        std::vector<expected_access> expected = {dummy_read, write_of(40, 0x40404040), dummy_read,
                                                 write_of(40, 0xCAFE0123)};
        add_polls(expected, 40, busy);
        add_read_array(expected);
        expect_trace(board.trace, expected);
        // The busy rounds read not ready, the last all four ready.
        for (uint32_t round = 0; round <= busy; ++round) {
            // Four setup and data accesses come first, then three per round, with the status read
            // last in each: busy 1, round 1 is index 4 + 3 + 2 = 9.
            const uint32_t status = board.trace[4 + 3 * round + 2].value;
            EXPECT_EQ(status & 0x80808080, round == busy ? 0x80808080u : 0u) << round;
        }
    }
}

TEST_F(FlashAccess, EraseRunsSetupConfirmPollsAndReadArrayOnTheBlocksFirstWord)
{
    for (int32_t block : {0, 5, 15}) {
        SCOPED_TRACE(block);
        emulated_faults faults;
        faults.busy = 2;
        open_flash_board(board, faults);
        // Blocks are 0x40000 bytes long, so block 15 starts at 0x3C0000 and ends at 0x3FFFFF.
        const uint32_t start = static_cast<uint32_t>(block) * 0x40000;
        // Something to erase at both ends of the block, and next to it.
        put_flash_word(board.flash, static_cast<int32_t>(start), 0);
        put_flash_word(board.flash, static_cast<int32_t>(start + 0x3FFFC), 0);
        // Block 15 is the last block, so it has no next block to preserve.
        if (block < 15)
            put_flash_word(board.flash, static_cast<int32_t>(start + 0x40000), 0x11223344);
        // A non-free entry, so the test can see erase reset it to free_block.
        block_map[static_cast<std::size_t>(block)] = 9;

        ASSERT_EQ(erase_flash_block(block), 1);
        // Block 0 is addressed directly, without the exchange.
        std::vector<expected_access> expected = {dummy_read, write_of(start, 0x20202020), dummy_read,
                                                 write_of(start, 0xD0D0D0D0)};
        add_polls(expected, start, 2);
        add_read_array(expected);
        expect_trace(board.trace, expected);

        EXPECT_EQ(block_map[static_cast<std::size_t>(block)], free_block);
        EXPECT_EQ(read_flash_word(static_cast<int32_t>(start)), 0xFFFFFFFFu);
        EXPECT_EQ(read_flash_word(static_cast<int32_t>(start + 0x3FFFC)), 0xFFFFFFFFu);
        if (block < 15) {
            // The erase must stop at the block boundary and leave the next block's first word
            // alone.
            EXPECT_EQ(read_flash_word(static_cast<int32_t>(start + 0x40000)), 0x11223344u);
        }
    }
}

}  // namespace
