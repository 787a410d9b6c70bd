// The chips' fast path, which handles the four chips as one while they are
// alike, must answer exactly as the chips do one lane at a time: the same
// long mixed sequence of accesses runs both ways, under each kind of fault.
#include "platform/emulated/state.h"
#include "tests/platform/emulated_board.h"

namespace {

// Commands in every lane, commands in some lanes, and data.
constexpr uint32_t written_words[] = {
    0x40404040, 0x40404040, 0x40404040, 0x20202020, 0xD0D0D0D0, 0x70707070, 0x70707070, 0xFFFFFFFF,
    0xFFFFFFFF, 0x50505050, 0x40404040, 0x20202020, 0xD0D0D0D0, 0x7070FFFF, 0x40FF4040, 0xD0D020D0,
    0x12345678, 0x00000000, 0xF0F0F0F0, 0x90909090,
};

// A few words at the edges of blocks 0, 1, 2 and 15.
constexpr uint32_t offsets[] = {0x0, 0x4, 0x3FFFC, 0x40000, 0x40010, 0x80000, 0x80004, 0x3C0000, 0x3FFFFC};

struct run_result {
    std::vector<bus_access> trace;
    std::vector<uint8_t> flash;
};

std::vector<uint8_t> starting_flash()
{
    std::vector<uint8_t> flash(emulated_flash_size);
    for (uint32_t i = 0; i < emulated_flash_size; i += 4)
        put_flash_bytes_word(flash, i, i * 0x9E3779B9u);
    return flash;
}

run_result run(const emulated_faults& faults, bool fast)
{
    emulated_board board;
    board.flash = starting_flash();
    board.open(faults);
    set_emulated_fast_path(fast);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 20000; ++step) {
        const uint32_t offset = offsets[next(std::size(offsets))];
        if (next(3) == 0)
            board.read(offset);
        else
            board.write(offset, written_words[next(std::size(written_words))]);
    }
    return {board.trace, board.flash};
}

TEST(EmulatedFastPath, AnswersAsTheChipsDoLaneByLane)
{
    struct fault_case {
        const char* text;
        bool changes_flash;
    };
    const fault_case cases[] = {
        {"", true},           {"busy=0", true},        {"busy=3", true},         {"program-error=3@1", true},
        {"program-error=f", true}, {"lost-write=c@0", true}, {"erase-error=6@2", true}, {"erase-error=f", true},
        {"stuck=2", true},    {"stuck=f", false},
    };
    for (const auto& [text, changes_flash] : cases) {
        SCOPED_TRACE(text);
        emulated_faults faults;
        std::string error;
        ASSERT_TRUE(parse_faults(text, faults, error)) << error;
        const run_result fast = run(faults, true);
        const run_result slow = run(faults, false);
        ASSERT_EQ(fast.trace.size(), slow.trace.size());
        for (std::size_t i = 0; i < fast.trace.size(); ++i) {
            ASSERT_EQ(fast.trace[i].kind, slow.trace[i].kind) << i;
            ASSERT_EQ(fast.trace[i].offset, slow.trace[i].offset) << i;
            ASSERT_EQ(fast.trace[i].value, slow.trace[i].value) << "access " << i;
        }
        EXPECT_TRUE(fast.flash == slow.flash);
        // The sequence did program or erase something, unless every chip is stuck.
        EXPECT_EQ(fast.flash != starting_flash(), changes_flash);
    }
}

}  // namespace
