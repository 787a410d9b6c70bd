// PCI BIOS services: int 1Ah, AH = B1h, through the platform layer.
#pragma once

#include <cstdint>

// The answer of PCI_BIOS_PRESENT.
struct pci_bios_info {
    uint8_t mechanism;  // AL: bit 0 mechanism #1, bit 1 mechanism #2
    uint8_t major;      // BH
    uint8_t minor;      // BL
    uint8_t last_bus;   // CL
};

// The answer of FIND_PCI_DEVICE.
struct pci_location {
    uint8_t bus;       // BH
    uint8_t device;    // BL >> 3
    uint8_t function;  // BL & 7
};

constexpr uint32_t pci_signature = 0x20494350;  // "PCI " in EDX

int pci_bios_present(pci_bios_info& info);
int pci_find_device(uint16_t vendor, uint16_t device, uint8_t index, pci_location& location);
uint32_t pci_read_config_dword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg);
void pci_write_config_dword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg,
                            uint32_t value);
