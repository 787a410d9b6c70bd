// The emulated bus: the ROM window decoded only while the bridge's register
// 0x30 enables it, the flash in its first 4 MB, the CSRs, another device,
// the floating bus, the trace of decoded accesses, and bus faults.
#include "tests/platform/emulated_board.h"

namespace {

TEST(EmulatedBus, TheWindowIsDecodedOnlyWhileRegister30EnablesIt)
{
    emulated_board board;
    board.open({}, false);
    board.put(0, 0x01020304);
    // Not decoded yet: the floating bus, and writes vanish.
    EXPECT_EQ(board.read(0), 0xFFFFFFFFu);
    board.write(0, 0x40404040);
    board.write(0, 0x00000000);
    EXPECT_EQ(board.word(0), 0x01020304u);
    EXPECT_TRUE(board.trace.empty());

    struct register_case {
        uint32_t written;
        uint32_t kept;
        bool decoded;
    };
    const register_case cases[] = {
        {0xB0000001, 0xB0000001, true},
        {0xB0000000, 0xB0000000, false},  // address without enable
        {0xB0FFFFFF, 0xB0000001, true},   // only the 16 MB address bits stick
        {0xC0000001, 0xC0000001, false},  // decoded, but elsewhere
        {0x00000000, 0x00000000, false},
    };
    for (const register_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.written);
        ASSERT_EQ(config_write(0, 12, 0, 0x30, c.written).carry, 0u);
        const register_block back = config_read(0, 12, 0, 0x30);
        EXPECT_EQ(back.ecx, c.kept);
        EXPECT_EQ(board.read(0), c.decoded ? 0x01020304u : 0xFFFFFFFFu);
    }
}

TEST(EmulatedBus, TheWindowFollowsTheRegisterToAnotherAddress)
{
    emulated_board board;
    board.open();
    board.put(0x3FFFFC, 0xA1B2C3D4);
    const uint32_t other = map_range(0xC0000000, test_window_size);
    ASSERT_NE(other, 0u);
    EXPECT_EQ(read_linear_word(other + 0x3FFFFC), 0xFFFFFFFFu);
    ASSERT_EQ(config_write(0, 12, 0, 0x30, 0xC0000001).carry, 0u);
    EXPECT_EQ(read_linear_word(other + 0x3FFFFC), 0xA1B2C3D4u);
    EXPECT_EQ(board.read(0x3FFFFC), 0xFFFFFFFFu);
}

TEST(EmulatedBus, PastTheFlashTheWindowFloatsAndIsTraced)
{
    emulated_board board;
    board.open();
    for (uint32_t offset : {0x400000u, 0x800000u, 0xFFFFFCu}) {
        board.trace.clear();
        EXPECT_EQ(board.read(offset), 0xFFFFFFFFu);
        board.write(offset, 0x12345678);
        EXPECT_EQ(board.read(offset), 0xFFFFFFFFu);
        ASSERT_EQ(board.trace.size(), 3u);
        EXPECT_EQ(board.trace[1].kind, 'W');
        EXPECT_EQ(board.trace[1].offset, offset);
        EXPECT_EQ(board.trace[1].value, 0x12345678u);
    }
    // Nothing past the window's end is the flash: the chips heard nothing.
    EXPECT_EQ(board.read(0), 0xFFFFFFFFu);
    board.put(0, 0x55AA55AA);
    EXPECT_EQ(board.read(0), 0x55AA55AAu);
}

TEST(EmulatedBus, TheTraceHoldsEveryDecodedAccessInOrderAndNothingElse)
{
    emulated_faults faults;
    faults.busy = 0;
    emulated_board board;
    board.open(faults);
    const uint32_t csr = map_range(test_csr_base, 0x80);
    const uint32_t low = map_range(0x10000000, 0x1000);
    ASSERT_NE(csr, 0u);
    ASSERT_NE(low, 0u);
    read_linear_word(csr);
    write_linear_word(low, 1);
    board.write(0x44, 0x40404040);
    board.write(0x44, 0x0F0F0F0F);
    const uint32_t status = board.read(0x44);
    board.write(0, 0xFFFFFFFF);
    const uint32_t data = board.read(0x44);
    read_linear_word(csr + 0x7C);
    const std::vector<bus_access> expected = {
        {'W', 0x44, 0x40404040}, {'W', 0x44, 0x0F0F0F0F}, {'R', 0x44, 0x80808080},
        {'W', 0, 0xFFFFFFFF},    {'R', 0x44, 0x0F0F0F0F},
    };
    EXPECT_EQ(status, 0x80808080u);
    EXPECT_EQ(data, 0x0F0F0F0Fu);
    ASSERT_EQ(board.trace.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(board.trace[i].kind, expected[i].kind) << i;
        EXPECT_EQ(board.trace[i].offset, expected[i].offset) << i;
        EXPECT_EQ(board.trace[i].value, expected[i].value) << i;
    }
}

TEST(EmulatedBus, OutsideTheWindowCsrsAndOtherDevicesReadZeroAndTheRestFloats)
{
    emulated_faults faults;
    faults.occupied = {0xD0000000};
    emulated_board board;
    board.open(faults);
    struct region_case {
        uint32_t physical;
        uint32_t size;
        uint32_t reads;
    };
    const region_case cases[] = {
        {test_csr_base, 0x80, 0},
        {0xFEBF0080, 0x1000, 0xFFFFFFFF},  // just past the CSRs
        {0xD0000000, 0x1000000, 0},
        {0xD1000000, 0x1000, 0xFFFFFFFF},  // just past the other device
        {0xCFFFF000, 0x1000, 0xFFFFFFFF},  // just below it
        {0x00100000, 0x1000, 0xFFFFFFFF},
    };
    for (const region_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.physical);
        const uint32_t linear = map_range(c.physical, c.size);
        ASSERT_NE(linear, 0u);
        write_linear_word(linear, 0x12345678);
        EXPECT_EQ(read_linear_word(linear), c.reads);
        EXPECT_EQ(read_linear_word(linear + c.size - 4), c.reads);
    }
    EXPECT_TRUE(board.trace.empty());
    // The decoded window wins over another device in the same range.
    faults.occupied = {test_rom_address};
    board.open(faults);
    board.put(8, 0x89ABCDEF);
    EXPECT_EQ(board.read(8), 0x89ABCDEFu);
}

TEST(EmulatedBusDeathTest, AnAccessNoMappingCoversEndsTheProgram)
{
    emulated_board board;
    board.open();
    EXPECT_DEATH(read_linear_word(0x00100000), "^emulator: bus fault at linear address 0x00100000\n");
    EXPECT_DEATH(write_linear_word(board.window + test_window_size, 0), "bus fault at linear address 0x01400000");
    EXPECT_DEATH(read_linear_word(board.window + 2), "bus fault at linear address 0x00400002");
    // A mapping given back is gone, and its linear addresses with it.
    const register_block freed = call_interrupt(0x31, 0x0801, board.window >> 16, board.window & 0xFFFF);
    EXPECT_EQ(freed.carry, 0u);
    EXPECT_DEATH(read_linear_word(board.window), "bus fault at linear address 0x00400000");
}

}  // namespace
