// The check, between flash accesses, that the bridge still decodes the
// window bring-up gave it: on a real PC another program can switch the
// window off or remove the device, and a read through it would then return
// the floating bus as if it were flash.
#pragma once

// True when the window still holds (always on the emulated machine);
// otherwise prints "ERROR: " and what changed, and the caller writes
// nothing more to the flash and ends the program with status 1, after
// removing what it wrote from the lost window.
bool window_still_ours();
