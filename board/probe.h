// A look at the board before touching it: bring-up's discovery with no
// write anywhere, reported on standard output.
#pragma once

// Finds the PCI BIOS and the bridge, reads register 0x10, chooses the
// window as bring-up would and checks that the CSRs can be mapped, printing
// what it finds, what it would write and each refusal with its reason.
// Returns the exit status: 0 when bring-up would succeed, 1 when not. The
// platform must have been started looking only.
int probe_board();
