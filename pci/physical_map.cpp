#include "pci/physical_map.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t dpmi_interrupt = 0x31;

constexpr uint32_t physical_address_mapping = 0x0800;
constexpr uint32_t free_physical_address_mapping = 0x0801;

uint32_t high_half(uint32_t value) { return value >> 16; }
uint32_t low_half(uint32_t value) { return value & 0xFFFF; }

// BX:CX = address, SI:DI = size, high half first; every other register zero.
register_block mapping_request(uint32_t function, uint32_t address, uint32_t size)
{
    register_block registers{};
    registers.eax = function;
    registers.ebx = high_half(address);
    registers.ecx = low_half(address);
    registers.esi = high_half(size);
    registers.edi = low_half(size);
    return registers;
}

}  // namespace

bool map_physical(uint32_t physical, uint32_t size, uint32_t& linear)
{
    register_block registers = mapping_request(physical_address_mapping, physical, size);
    software_interrupt(dpmi_interrupt, registers);
    if (registers.carry != 0)
        return false;
    linear = low_half(registers.ebx) << 16 | low_half(registers.ecx);
    return true;
}

bool unmap_physical(uint32_t linear, uint32_t size)
{
    // 0801h needs only BX:CX; the size goes along as it did for the mapping.
    register_block registers = mapping_request(free_physical_address_mapping, linear, size);
    software_interrupt(dpmi_interrupt, registers);
    return registers.carry == 0;
}
