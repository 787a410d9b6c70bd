// The bridge's 16 MB expansion-ROM window on a Linux PC: the range the
// kernel gave the device's expansion ROM, and no other.
#pragma once

#include "platform/linux/device_files.h"

#include <cstdint>
#include <string>

// 1 with physical set when the kernel's ROM range (line 7 of "resource")
// can hold the window: memory, neither unset nor disabled, at least 16 MB
// on a 16 MB boundary, below 4 GB, and shown in the resource list as the
// device's own. 0 with why otherwise. With ask_kernel, a ROM that has no
// range is first mapped through the device's "rom" file (write 1, read
// once, write 0): the kernel assigns an unassigned ROM when it maps it.
int kernel_rom_window(const std::string& device, bool ask_kernel, uint32_t& physical,
                      std::string& why);
