// A signal that comes between two word programs of a command that changes
// the flash: held like one that comes during a word, and acted on before
// the next word starts. Each case runs in a child of its own, as the
// signal ends it.
#include "board/flash.h"
#include "board/flash_signals.h"
#include "tests/support/flash_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int32_t first_word = 3 * 0x40000 + 64;
constexpr int32_t second_word = first_word + 4;

flash_board* board_in_child = nullptr;

// Run at exit: whether the word after the signal reached the flash.
void tell_second_word()
{
    std::fprintf(stderr, "second word 0x%08x\n", flash_word_at(board_in_child->flash, second_word));
}

void program_two_words_with_a_signal_between(int signal)
{
    static flash_board board;
    open_flash_board(board, {}, false);
    board_in_child = &board;
    install_flash_signal_handlers();
    // The ERROR line goes to standard output; the death test sees standard error.
    ::dup2(2, 1);
    std::atexit(tell_second_word);
    begin_flash_command("writing image 9 into", 0x8);
    program_flash_word(first_word, 0x12345678);
    std::raise(signal);
    // The next word operation acts on it before it writes anything.
    program_flash_word(second_word, 0x9ABCDEF0);
    std::exit(0);
}

TEST(FlashSignalsDeathTest, ASignalBetweenTwoWordsEndsTheProgramBeforeTheNextWord)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        SCOPED_TRACE(name);
        EXPECT_EXIT(program_two_words_with_a_signal_between(signal), testing::ExitedWithCode(128 + signal),
                    std::string("ERROR: interrupted by ") + name +
                        " while writing image 9 into block 3\n(.|\n)*second word 0xffffffff");
    }
}

// twk at a terminal: SIGINT between two words stops the command, not the
// program, and the next word is not written.
void stop_between_two_words()
{
    static flash_board board;
    open_flash_board(board, {}, false);
    board_in_child = &board;
    install_flash_signal_handlers();
    let_interrupt_stop_commands();
    ::dup2(2, 1);
    std::atexit(tell_second_word);
    {
        const flash_command_scope scope("writing image 9 into", 0x8);
        program_flash_word(first_word, 0x12345678);
        std::raise(SIGINT);
        if (!flash_command_stopped())
            program_flash_word(second_word, 0x9ABCDEF0);
        // Once stopped, the word operations refuse.
        if (program_flash_word(second_word, 0x9ABCDEF0) != 0)
            std::fprintf(stderr, "programmed after the stop\n");
    }
    std::fflush(stdout);
    std::exit(7);
}

TEST(FlashSignalsDeathTest, SigintBetweenTwoWordsAtATerminalStopsOnlyTheCommand)
{
    EXPECT_EXIT(stop_between_two_words(), testing::ExitedWithCode(7),
                "^ERROR: interrupted by SIGINT while writing image 9 into block 3\nsecond word 0xffffffff\n$");
}

// twk at a terminal, outside a flash change: SIGINT that comes while the
// program waits in a read (or a write to the terminal) lets the call go on
// instead of failing it, so that no output is taken for lost.
void read_through_sigint()
{
    install_flash_signal_handlers();
    let_interrupt_stop_commands();
    int ends[2];
    if (::pipe(ends) != 0)
        std::exit(2);
    const pthread_t reader = ::pthread_self();
    std::thread later([&] {
        ::usleep(100000);
        ::pthread_kill(reader, SIGINT);
        ::usleep(100000);
        if (::write(ends[1], "x", 1) != 1)
            std::exit(2);
    });
    char byte = 0;
    const ssize_t got = ::read(ends[0], &byte, 1);
    later.join();
    std::fprintf(stderr, "read %zd\n", got);
    std::exit(got == 1 && byte == 'x' ? 0 : 1);
}

TEST(FlashSignalsDeathTest, SigintDuringAReadAtATerminalLetsTheReadGoOn)
{
    EXPECT_EXIT(read_through_sigint(), testing::ExitedWithCode(0), "read 1\n");
}

}  // namespace
