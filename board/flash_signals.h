// SIGINT, SIGTERM and SIGHUP while the flash is being changed. A word
// program or block erase cut short leaves the chips outside read-array
// mode, and the next start would read their status as data. So while one
// runs, such a signal is only noted; once the operation has finished and
// the chips have had the read-array command, the program prints
// "ERROR: interrupted by SIGxxx" and exits with status 128 + the signal.
// Within a whole flash-changing command of twk the signals are held the
// same way between two operations, and the line says what was being
// written. When twk reads from a terminal, SIGINT there stops only the
// command: the line is printed, the command's loop ends at its next word
// or block, and the prompt comes back. Outside a flash change the signals
// act as they would without this (SIGINT at a terminal excepted: it never
// ends the session).
#pragma once

#include <cstdint>

// Installs the handlers for the three signals (not over a signal that the
// program was started with ignored). Once, at the start of twk and bmor.
void install_flash_signal_handlers();

// twk reading from a terminal: SIGINT stops the flash-changing command in
// progress instead of the program.
void let_interrupt_stop_commands();

// Around each command sequence sent to the chips: from the first command
// written until the chips are back in read-array mode.
void begin_flash_change();
// Ends the program as above when a signal came during the change, or
// notes that the command is to stop.
void end_flash_change();

// Around the part of a twk command that changes the flash: what it does
// ("writing image 3 into", "erasing") and the blocks it does it to, which
// the ERROR line names.
void begin_flash_command(const char* action, uint32_t blocks);
void end_flash_command();
// begin_flash_command and end_flash_command around a scope.
struct flash_command_scope {
    flash_command_scope(const char* action, uint32_t blocks) { begin_flash_command(action, blocks); }
    ~flash_command_scope() { end_flash_command(); }
    flash_command_scope(const flash_command_scope&) = delete;
    flash_command_scope& operator=(const flash_command_scope&) = delete;
};
// Around a call that may wait on someone else for ever, such as the open
// of a FIFO that no one reads: SIGINT at a terminal cuts it short (the call
// fails with EINTR) instead of letting it start again.
struct interruptible_wait {
    interruptible_wait();
    ~interruptible_wait();
    interruptible_wait(const interruptible_wait&) = delete;
    interruptible_wait& operator=(const interruptible_wait&) = delete;
};

// Whether SIGINT has stopped the command: its loop checks this before each
// word or block, and ends quietly when it holds (the ERROR line is out).
bool flash_command_stopped();
// The same, without looking for a new signal: the word operations refuse
// to start once the command has been stopped.
bool flash_command_was_stopped();
