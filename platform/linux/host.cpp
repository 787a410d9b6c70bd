/*
 * Builds the Linux host from its parts: software interrupts go to the PCI BIOS or DPMI answers,
 * mapped reads and writes and the bridge rules go to the Linux implementations, and all of them
 * read their paths from linux_paths. start_linux_host fills the paths from the environment, checks
 * a chosen device, and hands them to install_linux_host, which drops what an earlier host left
 * before installing the new one.
 */
#include "platform/linux/host.h"

#include "platform/linux/bridge_claim.h"
#include "platform/linux/bridge_report.h"
#include "platform/linux/host_state.h"
#include "platform/linux/pci_sysfs.h"
#include "platform/linux/physical_memory.h"
#include "platform/linux/window_guard.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

linux_host_paths linux_paths;
std::vector<std::string> linux_found_devices;

namespace {

void linux_software_interrupt(uint8_t vector, register_block& registers)
{
    // Only int 1Ah with AH = B1h is the PCI BIOS; other int 1Ah functions fall through to the
    // carry set below.
    if (vector == 0x1A && ((registers.eax >> 8) & 0xFF) == 0xB1) {
        answer_pci_bios(registers);
        return;
    }
    if (vector == 0x31) {
        answer_dpmi(registers);
        return;
    }
    // Nothing else of the BIOS or the DOS extender exists here.
    registers.carry = 1;
}

// Positional initializers: their order must match the fields of host_operations, and likewise of
// bridge_rules below.
constexpr host_operations linux_host = {
    linux_software_interrupt,
    read_mapped_word,
    write_mapped_word,
};

constexpr bridge_rules linux_bridge_rules = {
    claim_linux_bridge,
    mapping_refused,
    report_linux_bridges,
    restore_linux_bridge,
    linux_window_holds,
};

// The setting's value, or fallback when it is unset or empty.
std::string setting(const char* name, const std::string& fallback)
{
    const std::string value = environment_setting(name);
    return value.empty() ? fallback : value;
}

}  // namespace

void install_linux_host(const linux_host_paths& paths)
{
    // The mappings, the bridge claim and the found devices of an earlier host are dropped before
    // the new paths take effect.
    forget_mappings();
    release_linux_bridge();
    linux_found_devices.clear();
    linux_paths = paths;
    install_host(&linux_host);
    install_bridge_rules(&linux_bridge_rules);
}

void start_linux_host(const char* program, bool look_only)
{
    linux_host_paths paths;
    paths.sysfs = setting("MLOX640_SYSFS", paths.sysfs);
    paths.devmem = setting("MLOX640_DEVMEM", paths.devmem);
    paths.iomem = setting("MLOX640_IOMEM", paths.iomem);
    paths.lockdir = setting("MLOX640_LOCKDIR", paths.lockdir);
    paths.lockdown = setting("MLOX640_LOCKDOWN", paths.lockdown);
    paths.device = setting("MLOX640_DEVICE", "");
    // The name must be in the kernel's exact form, since list_devices compares it as text with the
    // folder names.
    if (!paths.device.empty()) {
        struct stat info;
        if (!is_device_name(paths.device)) {
            std::fprintf(stderr,
                         "%s: MLOX640_DEVICE: %s is not a PCI device of domain 0 as the kernel "
                         "names it (0000:BB:DD.F, lower-case hexadecimal)\n",
                         program, paths.device.c_str());
            std::exit(1);
        }
        if (stat((paths.sysfs + "/" + paths.device).c_str(), &info) != 0) {
            std::fprintf(stderr, "%s: MLOX640_DEVICE: no device %s in %s\n", program,
                         paths.device.c_str(), paths.sysfs.c_str());
            std::exit(1);
        }
    }
    paths.program = program;
    paths.look_only = look_only;
    install_linux_host(paths);
}
