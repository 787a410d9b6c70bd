// The four flash chips behind the window: programming clears bits, erase
// clears one block in every lane, each lane runs its own state machine,
// status and busy reads, the command sequence error, read array.
#include "tests/platform/emulated_board.h"

namespace {

TEST(EmulatedChips, ProgrammingCanOnlyClearBits)
{
    struct program_case {
        uint32_t old_word;
        uint32_t data;
        uint32_t expected;
    };
    const program_case cases[] = {
        {0xFFFFFFFF, 0x12345678, 0x12345678},
        {0xF0F0F0F0, 0x0F0FFFFF, 0x0000F0F0},
        {0x00000000, 0xFFFFFFFF, 0x00000000},
        {0xA5A5A5A5, 0xFF00FF00, 0xA500A500},
    };
    emulated_board board;
    for (const program_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.old_word << " AND " << c.data);
        board.open();
        board.put(0x1234C, c.old_word);
        EXPECT_EQ(board.program(0x1234C, c.data), 0x80808080u);
        EXPECT_EQ(board.word(0x1234C), c.expected);
        EXPECT_EQ(board.read(0x1234C), c.expected);
        EXPECT_EQ(board.word(0x12348), 0xFFFFFFFFu);
        EXPECT_EQ(board.word(0x12350), 0xFFFFFFFFu);
    }
}

TEST(EmulatedChips, EraseClearsTheWholeBlockOfTheAddressAndNothingElse)
{
    emulated_board board;
    board.open();
    // Block 5 is 0x140000 to 0x17FFFF; words at both its ends and around it.
    for (uint32_t offset : {0x13FFFCu, 0x140000u, 0x15A5A4u, 0x17FFFCu, 0x180000u})
        board.put(offset, 0x00000000);
    // Any address in the block names it.
    EXPECT_EQ(board.erase(0x15A5A4), 0x80808080u);
    EXPECT_EQ(board.word(0x13FFFC), 0u);
    EXPECT_EQ(board.word(0x140000), 0xFFFFFFFFu);
    EXPECT_EQ(board.word(0x15A5A4), 0xFFFFFFFFu);
    EXPECT_EQ(board.word(0x17FFFC), 0xFFFFFFFFu);
    EXPECT_EQ(board.word(0x180000), 0u);
    for (uint32_t offset = 0x140000; offset < 0x180000; offset += 4)
        ASSERT_EQ(board.word(offset), 0xFFFFFFFFu) << offset;
}

TEST(EmulatedChips, EachLaneFollowsItsOwnCommands)
{
    // Without busy reads, so that each read shows the lanes' modes.
    emulated_faults faults;
    faults.busy = 0;
    emulated_board board;
    board.open(faults);
    board.put(0x200, 0x11223344);
    // Lanes 0 and 1 set up a program, lane 2 reads status, lane 3 stays in
    // read array; the next write is data only to lanes 0 and 1.
    board.write(0x200, 0xFF704040);
    board.write(0x200, 0x00000000);
    EXPECT_EQ(board.word(0x200), 0x11220000u);
    // Lanes 0 to 2 answer with status, lane 3 with its array byte.
    EXPECT_EQ(board.read(0x200), 0x11808080u);
    board.write(0, 0xFFFFFFFF);
    EXPECT_EQ(board.read(0x200), 0x11220000u);

    // An erase confirmed in three lanes: the fourth has a sequence error
    // and keeps its bytes.
    board.write(0x40000, 0x20202020);
    board.write(0x40000, 0x00D0D0D0);
    EXPECT_EQ(board.read(0x40000), 0xB0808080u);
    board.write(0, 0xFFFFFFFF);
    EXPECT_EQ(board.word(0x200), 0x11220000u);
    board.put(0x40000, 0);
    board.write(0x40000, 0x20202020);
    board.write(0x40000, 0xFFD0FFD0);
    board.write(0, 0xFFFFFFFF);
    EXPECT_EQ(board.word(0x40000), 0x00FF00FFu);
    EXPECT_EQ(board.word(0x7FFFC), 0xFFFFFFFFu);
}

TEST(EmulatedChips, StatusStaysUntilReadArrayAndBusyCountsStatusReads)
{
    emulated_faults faults;
    faults.busy = 3;
    emulated_board board;
    board.open(faults);
    board.write(0x100, 0x40404040);
    board.write(0x100, 0x12345678);
    // Reads without a read status command show busy and do not count.
    EXPECT_EQ(board.read(0), 0u);
    EXPECT_EQ(board.read(0x100), 0u);
    // While busy, nothing but read status is heard.
    board.write(0x100, 0xFFFFFFFF);
    board.write(0x100, 0x40404040);
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(board.status(0x100), 0u) << round;
    EXPECT_EQ(board.status(0x100), 0x80808080u);
    // Ready: reads anywhere give the status until read array.
    EXPECT_EQ(board.read(0x3FFFFC), 0x80808080u);
    EXPECT_EQ(board.read(0x100), 0x80808080u);
    board.write(0, 0xFFFFFFFF);
    EXPECT_EQ(board.read(0x100), 0x12345678u);
    // The ignored program setup left nothing behind.
    board.write(0x104, 0x00000000);
    EXPECT_EQ(board.word(0x104), 0xFFFFFFFFu);

    // No busy: the first status read shows ready.
    faults.busy = 0;
    board.open(faults);
    board.write(0x100, 0x40404040);
    board.write(0x100, 0x0);
    EXPECT_EQ(board.read(0x100), 0x80808080u);
}

TEST(EmulatedChips, EraseSetupThenAnythingButConfirmIsASequenceError)
{
    emulated_board board;
    board.open();
    board.put(0x80000, 0x01020304);
    for (uint32_t wrong : {0xFFFFFFFFu, 0x70707070u, 0x20202020u, 0x40404040u}) {
        SCOPED_TRACE(wrong);
        board.write(0x80000, 0x20202020);
        board.write(0x80000, wrong);
        // Status at once, no busy: ready with both error bits.
        EXPECT_EQ(board.read(0x80000), 0xB0B0B0B0u);
        EXPECT_EQ(board.status(0x80000), 0xB0B0B0B0u);
        board.write(0, 0xFFFFFFFF);
        EXPECT_EQ(board.read(0x80000), 0x01020304u);
    }
    // Clear status drops the error bits; the next erase reports on itself.
    board.write(0x80000, 0x50505050);
    EXPECT_EQ(board.status(0x80000), 0x80808080u);
    board.write(0x80000, 0x20202020);
    board.write(0x80000, 0x00000000);
    EXPECT_EQ(board.erase(0x80000), 0x80808080u);
    EXPECT_EQ(board.word(0x80000), 0xFFFFFFFFu);
}

TEST(EmulatedChips, ReadArrayAfterEveryOperationAndIgnoredCommands)
{
    emulated_board board;
    board.open();
    board.put(0x10, 0xCAFEF00D);
    // Unknown commands change nothing; reads stay array data.
    for (uint32_t command : {0x90909090u, 0x00000000u, 0x60606060u, 0xFFFFFFFFu}) {
        board.write(0x10, command);
        EXPECT_EQ(board.read(0x10), 0xCAFEF00Du) << command;
    }
    board.write(0x10, 0x70707070);
    EXPECT_EQ(board.read(0x10), 0x80808080u);
    board.write(0x3C0000, 0xFFFFFFFF);
    EXPECT_EQ(board.read(0x10), 0xCAFEF00Du);
    EXPECT_EQ(board.word(0x3C0000), 0xFFFFFFFFu);
}

}  // namespace
