// The DPMI physical mappings (int 31h, 0800h and 0801h) as shared mappings
// of the physical-memory device, and the word accesses through them.
#pragma once

#include "platform/platform.h"

#include <string>

// Runs the DPMI function in AX and sets the registers and the carry as the
// DPMI host does.
void answer_dpmi(register_block& registers);

// true when a mapping of size bytes at physical would be refused because the
// resource list does not allow the whole pages it takes; why says why.
bool mapping_refused(uint32_t physical, uint32_t size, std::string& why);

// One volatile 32-bit access through the mapping that holds linear. An
// address outside every mapping, or not aligned, is a fault of the program:
// it is reported on standard error and the program aborts.
uint32_t read_mapped_word(uint32_t linear);
void write_mapped_word(uint32_t linear, uint32_t value);

// Unmaps every mapping (a fresh host starts with none).
void forget_mappings();
