#include "pci/pci_bios.h"

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr uint8_t pci_bios_interrupt = 0x1A;

constexpr uint32_t pci_bios_present_function = 0xB101;
constexpr uint32_t find_pci_device_function = 0xB102;
constexpr uint32_t read_config_dword_function = 0xB10A;
constexpr uint32_t write_config_dword_function = 0xB10D;

uint8_t low_byte(uint32_t value) { return static_cast<uint8_t>(value); }
uint8_t high_byte(uint32_t value) { return static_cast<uint8_t>(value >> 8); }

// BL: the device number in the byte's high five bits, the function in its
// low three; whatever does not fit is dropped.
uint8_t pack_device_function(uint8_t device, uint8_t function)
{
    return static_cast<uint8_t>((device << 3) | (function & 7));
}

// BH = bus, BL = packed device and function.
uint32_t bus_device_function(uint8_t bus, uint8_t device, uint8_t function)
{
    return static_cast<uint32_t>(bus) << 8 | pack_device_function(device, function);
}

bool access_failed(const register_block& registers)
{
    return high_byte(registers.eax) != 0 || registers.carry != 0;
}

// A refused configuration access leaves the program nothing sound to go on
// with: say where it failed and end with a failure status, so that a script
// does not carry on as if the board had been found.
[[noreturn]] void end_after_refused_access(uint8_t bus, uint8_t device, uint8_t reg)
{
    char message[64];
    std::snprintf(message, sizeof message, "Unable to access bus %d, slot %d, reg %d", bus, device, reg);
    stop_bring_up(message, bring_up_problem::config_refused,
                  "the PCI BIOS refused an access to the bridge's configuration register " +
                      std::to_string(reg));
}

}  // namespace

int pci_bios_present(pci_bios_info& info)
{
    register_block registers{};
    registers.eax = pci_bios_present_function;
    software_interrupt(pci_bios_interrupt, registers);

    info.mechanism = low_byte(registers.eax);
    info.major = high_byte(registers.ebx);
    info.minor = low_byte(registers.ebx);
    info.last_bus = low_byte(registers.ecx);

    if (registers.carry != 0 || high_byte(registers.eax) != 0 || registers.edx != pci_signature)
        return 0;
    return 1;
}

int pci_find_device(uint16_t vendor, uint16_t device, uint8_t index, pci_location& location)
{
    register_block registers{};
    registers.eax = find_pci_device_function;
    registers.ecx = device;
    registers.edx = vendor;
    registers.esi = index;
    software_interrupt(pci_bios_interrupt, registers);

    // Only the return code counts here; some BIOSes leave the carry set on success.
    if (high_byte(registers.eax) != 0)
        return 0;
    uint8_t packed = low_byte(registers.ebx);
    location.bus = high_byte(registers.ebx);
    location.device = static_cast<uint8_t>(packed >> 3);
    location.function = static_cast<uint8_t>(packed & 7);
    return 1;
}

uint32_t pci_read_config_dword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg)
{
    register_block registers{};
    registers.eax = read_config_dword_function;
    registers.ebx = bus_device_function(bus, device, function);
    registers.edi = reg;
    software_interrupt(pci_bios_interrupt, registers);

    if (access_failed(registers))
        end_after_refused_access(bus, device, reg);
    return registers.ecx;
}

void pci_write_config_dword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg,
                            uint32_t value)
{
    register_block registers{};
    registers.eax = write_config_dword_function;
    registers.ebx = bus_device_function(bus, device, function);
    registers.edi = reg;
    registers.ecx = value;
    software_interrupt(pci_bios_interrupt, registers);

    if (access_failed(registers))
        end_after_refused_access(bus, device, reg);
}
