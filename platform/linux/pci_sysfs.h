// The PCI BIOS (int 1Ah, AH = B1h) answered from the kernel's PCI sysfs.
#pragma once

#include "platform/platform.h"

// Runs the function in AL of the PCI BIOS and sets the registers and the
// carry as the BIOS does.
void answer_pci_bios(register_block& registers);
