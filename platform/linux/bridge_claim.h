// Taking the bridge for the run on a Linux PC: every check before anything
// is written, then the changes the run needs, put back at its end.
#pragma once

#include "platform/platform.h"

#include <string>

// The claim of the bridge rules: first every check that needs no write (no
// kernel driver bound, no kernel lockdown, the rights to write its files
// and map physical memory, the device's lock free in a folder of our own,
// the CSR range that the kernel gave register 0x10, and the expansion ROM's
// range when the kernel has placed it); then, unless the host only looks,
// the changes, each noted to be given back: runtime power control "on",
// the kernel asked to place a ROM that has no range (with the same checks
// after it), the device enabled through the kernel (which sets the memory
// bit of its Command register), and register 0x30 as found, which
// bring-up writes next. A refusal after the first write gives back what
// was changed, the last change first. The window is then guarded.
bridge_claim claim_linux_bridge(uint8_t bus, uint8_t device, uint8_t function,
                                bridge_resources& out, std::string& why);

// Gives back everything the claim changed, the last change first; once,
// and async-signal-safe: at exit and from the signal handler.
void restore_linux_bridge();

// Forgets the claim of an earlier host (tests): gives back what it
// changed, forgets the guarded window and drops the lock.
void release_linux_bridge();
