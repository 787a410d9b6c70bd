// A look at the board before touching it: bring-up's discovery with no
// write anywhere, reported on standard output.
#pragma once

// Finds the PCI BIOS and the bridge, reads register 0x10, chooses the
// window as bring-up would and checks that the CSRs can be mapped, printing
// what it finds, what it would write and each refusal with its reason.
// Starts program's host looking only (no configuration or flash write can
// happen), probes, and returns the exit status: 0 when bring-up would
// succeed, 1 when not, or 1 when the report could not be written.
int probe_board(const char* program);
