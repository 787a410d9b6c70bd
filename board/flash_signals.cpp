#include "board/flash_signals.h"

#include "board/failure_report.h"
#include "board/program_end.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int held_signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t changing_flash = 0;
volatile std::sig_atomic_t held_signal = 0;

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGHUP";
    }
}

void on_signal(int signal)
{
    if (changing_flash != 0) {
        held_signal = signal;
        return;
    }
    // Not in a flash change: what the signal would have done without this
    // handler. It is blocked while the handler runs, so the raised signal
    // ends the program as soon as the handler returns.
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(signal, &usual, nullptr);
    raise(signal);
}

}  // namespace

void install_flash_signal_handlers()
{
    for (const int signal : held_signals) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        struct sigaction handler {};
        handler.sa_handler = on_signal;
        sigemptyset(&handler.sa_mask);
        for (const int other : held_signals)
            sigaddset(&handler.sa_mask, other);
        sigaction(signal, &handler, nullptr);
    }
}

void begin_flash_change()
{
    changing_flash = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void end_flash_change()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    changing_flash = 0;
    const int signal = held_signal;
    if (signal == 0)
        return;
    print_failure("ERROR: interrupted by %s\n", signal_name(signal));
    std::exit(finish_program(128 + signal));
}
