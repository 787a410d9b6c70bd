// What the parts of the Linux host share: the paths in use and the PCI
// devices that the program has found, whose own resources it may map.
#pragma once

#include "platform/linux/host.h"

#include <string>
#include <vector>

extern linux_host_paths linux_paths;

// Kernel names ("0000:00:0c.0") of the devices FIND_PCI_DEVICE has reported.
extern std::vector<std::string> linux_found_devices;
