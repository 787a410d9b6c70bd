// SIGINT, SIGTERM and SIGHUP while the flash is being changed. A word
// program or block erase cut short leaves the chips outside read-array
// mode, and the next start would read their status as data. So while one
// runs, such a signal is only noted; once the operation has finished and
// the chips have had the read-array command, the program prints
// "ERROR: interrupted by SIGxxx" and exits with status 128 + the signal.
// Outside a flash change the signals act as they would without this.
#pragma once

// Installs the handlers for the three signals (not over a signal that the
// program was started with ignored). Once, at the start of twk and bmor.
void install_flash_signal_handlers();

// Around each command sequence sent to the chips: from the first command
// written until the chips are back in read-array mode.
void begin_flash_change();
// Ends the program as above when a signal came during the change.
void end_flash_change();
