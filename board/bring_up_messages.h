// The messages that end bring-up, each written once: bring-up prints one
// and stops, and the probe prints the one bring-up would stop with.
#pragma once

constexpr const char* no_pci_bios_message = "ouch ! PCI BIOS not detected !";
constexpr const char* no_config_mechanism_message = "ouch ! problem with Config Mechanism detection !";
constexpr const char* no_bridge_message = "unable to locate any Quorvex QV4417 devices";
constexpr const char* rom_map_refused_message = "ouch ! unable to allocate DPMI memory to map ROM";
constexpr const char* no_rom_region_message = "ouch ! unable to locate available memory for ROM";
constexpr const char* csr_map_refused_message =
    "ouch ! unable to allocate DPMI memory to map QV4417 CSR's";

// Bring-up prints them through stop_bring_up (platform/platform.h), which
// adds the line end.
