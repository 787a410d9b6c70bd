// The PCI BIOS (int 1Ah, AH = B1h) answered from the kernel's PCI sysfs.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

// Runs the function in AL of the PCI BIOS and sets the registers and the
// carry as the BIOS does.
void answer_pci_bios(register_block& registers);

// Whether name is a device of domain 0 as sysfs names it ("0000:BB:DD.F",
// lower-case hexadecimal).
bool is_device_name(const std::string& name);

// The sysfs name of the device of domain 0 at bus, device, function
// ("0000:BB:DD.F").
std::string device_name(uint8_t bus, uint8_t device, uint8_t function);

// Every device of domain 0 with these identifiers, in bus, device, function
// order, whichever MLOX640_DEVICE names.
std::vector<std::string> devices_with_identifiers(uint16_t vendor, uint16_t device);
