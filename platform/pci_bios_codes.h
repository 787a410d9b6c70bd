// What a PCI BIOS answers on int 1Ah: the function numbers (AL, with
// AH = B1h on the way in) and the return codes (AH on the way out). The
// emulated machine and the Linux host each play that BIOS.
#pragma once

#include <cstdint>

constexpr uint8_t pci_function_id = 0xB1;
constexpr uint8_t pci_function_bios_present = 0x01;
constexpr uint8_t pci_function_find_device = 0x02;
constexpr uint8_t pci_function_read_config_dword = 0x0A;
constexpr uint8_t pci_function_write_config_dword = 0x0D;

constexpr uint8_t pci_successful = 0x00;
constexpr uint8_t pci_func_not_supported = 0x81;
constexpr uint8_t pci_bad_vendor_id = 0x83;
constexpr uint8_t pci_device_not_found = 0x86;
constexpr uint8_t pci_bad_register_number = 0x87;

// EDX after PCI_BIOS_PRESENT: "PCI " in memory order.
constexpr uint32_t pci_bios_signature = 0x20494350;
