// Taking the bridge for the run on a Linux PC: every check before anything
// is written, then the changes the run needs, put back at its end.
#pragma once

#include "platform/platform.h"

#include <string>

// The claim of the bridge rules: in this order, the device's checks (no
// kernel driver bound, no kernel lockdown, the rights to write its files
// and map physical memory, the device's lock free, the CSR range that the
// kernel gave register 0x10 and the expansion ROM's range), then, unless
// the host only looks, the lock held, the device enabled through the kernel
// (which sets the memory bit of its Command register) and its runtime power
// control set to "on" until the program ends.
bridge_claim claim_linux_bridge(uint8_t bus, uint8_t device, uint8_t function,
                                bridge_resources& out, std::string& why);

// Puts the power control back; async-signal-safe.
void restore_linux_bridge();

// Forgets the claim of an earlier host (tests): drops the lock, puts the
// power control back.
void release_linux_bridge();
