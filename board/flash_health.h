// Whether the flash can be trusted to read as data. A status poll that runs
// out leaves the chips outside read-array mode, still working or stuck:
// from then on reads would return status values, and a program or erase
// might land on a chip that is still busy with the last one. So after a
// time-out nothing touches the flash until the chips answer ready again.
#pragma once

// Set by a status poll that ran out; cleared only by chips_ready_again.
bool flash_not_responding();
void note_flash_not_responding();

// While the flash is not responding: reads the chips' status (dummy read,
// read-status command, status read) at the window's start; when all four
// lanes are ready, sends them back to read-array mode, clears the note and
// returns true; otherwise returns false and leaves the note. While the
// flash is responding, returns true without any access.
bool chips_ready_again();

// Clears the note without asking the chips; for a freshly installed
// machine (tests and fuzzing).
void forget_flash_not_responding();
