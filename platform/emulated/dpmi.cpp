// The emulated DPMI host (int 31h): physical address mapping (0800h) and
// its release (0801h). Linear addresses are handed out from 0x00400000 up,
// 4 KB aligned, and never reused within a run, so a stale address faults.
#include "platform/emulated/state.h"

namespace {

constexpr uint32_t physical_address_mapping = 0x0800;
constexpr uint32_t free_physical_address_mapping = 0x0801;

constexpr uint32_t unsupported_function = 0x8001;
constexpr uint32_t invalid_value = 0x8021;
constexpr uint32_t invalid_handle = 0x8025;

constexpr uint32_t page_size = 0x1000;

uint32_t pair(uint32_t high, uint32_t low) { return (high & 0xFFFF) << 16 | (low & 0xFFFF); }

void fail(register_block& registers, uint32_t code)
{
    registers.eax = (registers.eax & 0xFFFF0000) | code;
    registers.carry = 1;
}

bool refused(uint32_t physical, uint32_t size)
{
    const emulated_faults& f = emulated.faults;
    if (f.rom_map_refused && size == rom_window_size)
        return true;
    if (f.csr_map_refused && physical == emulated_csr_base)
        return true;
    // Nothing of nothing, and nothing past the top of the address space.
    return size == 0 || physical + (size - 1) < physical;
}

void map(register_block& registers)
{
    const uint32_t physical = pair(registers.ebx, registers.ecx);
    const uint32_t size = pair(registers.esi, registers.edi);
    const uint64_t pages_end = (uint64_t{emulated.next_linear} + size + page_size - 1) / page_size * page_size;
    if (refused(physical, size) || pages_end >= four_gb) {
        fail(registers, invalid_value);
        return;
    }
    const uint32_t linear = emulated.next_linear;
    emulated.mappings.push_back({linear, physical, size});
    emulated.next_linear = static_cast<uint32_t>(pages_end);
    registers.ebx = (registers.ebx & 0xFFFF0000) | linear >> 16;
    registers.ecx = (registers.ecx & 0xFFFF0000) | (linear & 0xFFFF);
    registers.carry = 0;
}

void unmap(register_block& registers)
{
    const uint32_t linear = pair(registers.ebx, registers.ecx);
    for (auto at = emulated.mappings.begin(); at != emulated.mappings.end(); ++at) {
        if (at->linear != linear)
            continue;
        emulated.mappings.erase(at);
        emulated.last_mapping = {0, 0, 0};
        registers.carry = 0;
        return;
    }
    fail(registers, invalid_handle);
}

}  // namespace

void answer_emulated_dpmi(register_block& registers)
{
    switch (registers.eax & 0xFFFF) {
    case physical_address_mapping:
        map(registers);
        break;
    case free_physical_address_mapping:
        unmap(registers);
        break;
    default:
        fail(registers, unsupported_function);
        break;
    }
}
