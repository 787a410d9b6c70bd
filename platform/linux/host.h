// The Linux host: a real QV4417 in a Linux PC. The PCI BIOS (int 1Ah,
// AH = B1h) is answered from the kernel's PCI sysfs, and the DPMI physical
// mappings (int 31h, 0800h and 0801h) are shared mappings of the
// physical-memory device, refused for any range that the kernel's resource
// list shows as RAM or as another device's. The bridge's window is the one
// the kernel gave its expansion ROM.
#pragma once

#include <string>

struct linux_host_paths {
    std::string sysfs = "/sys/bus/pci/devices";  // folders named DDDD:BB:DD.F
    std::string devmem = "/dev/mem";              // mapped at physical offsets
    std::string iomem = "/proc/iomem";            // the kernel's resource list
    std::string lockdir = "/run/lock";            // holds mlox640/, the lock files' folder
    std::string lockdown = "/sys/kernel/security/lockdown";  // the kernel's lockdown mode
    std::string device;                           // "DDDD:BB:DD.F": the only bridge used
    std::string program = "linux";                // names the messages on stderr
    bool look_only = false;  // read-only mappings, no configuration writes
};

// Installs the Linux host with the given paths (tests) and forgets the
// mappings and devices of an earlier one.
void install_linux_host(const linux_host_paths& paths);

// Installs the Linux host from MLOX640_SYSFS, MLOX640_DEVMEM,
// MLOX640_IOMEM, MLOX640_LOCKDIR, MLOX640_LOCKDOWN and MLOX640_DEVICE; an
// unset or empty setting keeps its default. A device named by
// MLOX640_DEVICE that sysfs does not show ends the program with one line.
void start_linux_host(const char* program, bool look_only = false);
