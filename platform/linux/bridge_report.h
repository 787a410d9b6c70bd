// What the probe shows of the bridges on a Linux PC.
#pragma once

#include <cstdint>
#include <cstdio>

// Prints every device with these identifiers and the one the host uses,
// then that one's state: its Command register, the bound driver, the
// kernel's lockdown, its power control and its two resources.
void report_linux_bridges(uint16_t vendor, uint16_t device, std::FILE* out);
