// The bridge's 16 MB expansion-ROM window on a Linux PC: the range the
// kernel gave the device's expansion ROM, and no other.
#pragma once

#include "platform/linux/device_files.h"

#include <cstdint>
#include <string>

enum class rom_window_state {
    usable,    // physical holds the window
    unplaced,  // the kernel gave the ROM no range yet; why says so
    refused,   // the range cannot be the window; why says why
};

// Whether the kernel's ROM range (line 7 of "resource") can hold the
// window: memory, neither unset nor disabled, at least 16 MB on a 16 MB
// boundary, below 4 GB, and shown in the resource list as the device's
// own. Reads only.
rom_window_state kernel_rom_window(const std::string& device, uint32_t& physical,
                                   std::string& why);

// One read of the device's "rom" file, between the writes of 1 and 0 that
// the caller makes: the kernel assigns an unassigned ROM when it maps it.
// A read that fails is no failure here: only the range that "resource"
// shows afterwards counts.
bool read_rom_file_once(const std::string& device);

// Where to turn when the kernel could not place the ROM: the bridge above
// the device (or its bus) and the commands of a remove and rescan.
std::string bridge_above(const std::string& device);
