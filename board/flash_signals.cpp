#include "board/flash_signals.h"

#include "board/failure_report.h"
#include "board/program_end.h"
#include "platform/platform.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int held_signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t changing_flash = 0;
volatile std::sig_atomic_t in_flash_command = 0;
volatile std::sig_atomic_t interrupt_stops_command = 0;
volatile std::sig_atomic_t held_signal = 0;

// The command in progress, for the ERROR line, and whether SIGINT stopped it.
std::string command_description;
bool command_stopped = false;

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
    if (changing_flash != 0 || in_flash_command != 0) {
        // SIGTERM or SIGHUP outranks a SIGINT that only stops a command.
        if (held_signal == 0 || signal != SIGINT)
            held_signal = signal;
        return;
    }
    // At a terminal, Ctrl-C during a command that does not change the
    // flash lets it finish; the session goes on.
    if (signal == SIGINT && interrupt_stops_command != 0)
        return;
    // Not in a flash change: what the signal would have done without this
    // handler, once the host has put back what it changed for the run. It
    // is blocked while the handler runs, so the raised signal ends the
    // program as soon as the handler returns.
    restore_platform_for_signal();
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(signal, &usual, nullptr);
    raise(signal);
}

// Acts on a signal noted since the last look, with the chips in read-array
// mode: stops the command (SIGINT at a terminal) or ends the program.
void act_on_held_signal()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int signal = held_signal;
    if (signal == 0)
        return;
    const std::string detail = in_flash_command != 0 ? " while " + command_description : std::string();
    if (signal == SIGINT && interrupt_stops_command != 0 && in_flash_command != 0) {
        held_signal = 0;
        if (!command_stopped)
            print_failure("ERROR: interrupted by SIGINT%s\n", detail.c_str());
        std::fflush(stdout);
        command_stopped = true;
        return;
    }
    print_failure("ERROR: interrupted by %s%s\n", signal_name(signal), detail.c_str());
    std::exit(finish_program(128 + signal));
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
        // A signal that twk only notes must not fail the read or write it
        // came during: at a terminal the session goes on after it.
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        for (const int other : held_signals)
            sigaddset(&handler.sa_mask, other);
        sigaction(signal, &handler, nullptr);
    }
}

void let_interrupt_stop_commands()
{
    interrupt_stops_command = 1;
}

void begin_flash_change()
{
    // A signal that came between two operations of a command ends the
    // program before the next one starts. SIGINT that stops the command
    // lets this operation run: the command's loop stops after it.
    const int signal = held_signal;
    if (signal != 0 && !(signal == SIGINT && interrupt_stops_command != 0 && in_flash_command != 0))
        act_on_held_signal();
    changing_flash = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void end_flash_change()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    changing_flash = 0;
    act_on_held_signal();
}

void begin_flash_command(const char* action, uint32_t blocks)
{
    std::string description = action;
    int count = 0;
    std::string numbers;
    for (int block = 0; block < 32; ++block) {
        if (blocks >> block & 1) {
            numbers += ' ';
            numbers += std::to_string(block);
            ++count;
        }
    }
    description += count == 1 ? " block" : " blocks";
    command_description = description + numbers;
    command_stopped = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_flash_command = 1;
}

void end_flash_command()
{
    act_on_held_signal();
    in_flash_command = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // A signal that came after the last look: the command is done, so
    // SIGINT at a terminal has nothing left to stop; the others end the
    // program, as they would a moment later.
    const int late = held_signal;
    held_signal = 0;
    if (late != 0 && !(late == SIGINT && interrupt_stops_command != 0)) {
        print_failure("ERROR: interrupted by %s while %s\n", signal_name(late), command_description.c_str());
        std::exit(finish_program(128 + late));
    }
    command_stopped = false;
}

interruptible_wait::interruptible_wait()
{
    struct sigaction handler {};
    if (sigaction(SIGINT, nullptr, &handler) == 0 && handler.sa_handler == on_signal) {
        handler.sa_flags &= ~SA_RESTART;
        sigaction(SIGINT, &handler, nullptr);
    }
}

interruptible_wait::~interruptible_wait()
{
    struct sigaction handler {};
    if (sigaction(SIGINT, nullptr, &handler) == 0 && handler.sa_handler == on_signal) {
        handler.sa_flags |= SA_RESTART;
        sigaction(SIGINT, &handler, nullptr);
    }
}

bool flash_command_stopped()
{
    act_on_held_signal();
    return command_stopped;
}

bool flash_command_was_stopped()
{
    return command_stopped;
}
