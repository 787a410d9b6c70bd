// The window stays ours for the whole run: other programs on a Linux PC
// can switch it off (any read of the device's "rom" file ends with the
// kernel clearing the enable bit of register 0x30, which it does not know
// we set), clear the memory bit of the Command register, or remove the
// device, and a flash read through a window that no longer decodes returns
// what the bus floats to, not the flash.
#pragma once

#include <cstdint>
#include <string>

// Notes what the guard compares with: the device, the window that
// register 0x30 is to hold (with its enable bit), its config file (kept
// open) and the ROM line of its "resource". false, with why.
bool guard_window(const std::string& device, uint32_t window, std::string& why);

// Whether register 0x30 still holds the window with its enable bit, the
// Command register its memory bit, and the device's config file and ROM
// line are those of the start. false, with what in a few words ("the
// device 0000:00:02.0 was removed"). True while nothing is guarded.
bool linux_window_holds(std::string& what);

// Closes the config file and forgets the window.
void forget_window_guard();
