#include "platform/linux/host.h"

#include "platform/linux/host_state.h"
#include "platform/linux/pci_sysfs.h"
#include "platform/linux/physical_memory.h"
#include "platform/linux/window.h"
#include "platform/platform.h"

#include <cstdlib>

linux_host_paths linux_paths;
std::vector<std::string> linux_found_devices;

namespace {

void linux_software_interrupt(uint8_t vector, register_block& registers)
{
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

constexpr host_operations linux_host = {
    linux_software_interrupt,
    read_mapped_word,
    write_mapped_word,
};

// The setting's value, or fallback when it is unset or empty.
std::string setting(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

}  // namespace

void install_linux_host(const linux_host_paths& paths)
{
    forget_mappings();
    linux_found_devices.clear();
    linux_paths = paths;
    install_host(&linux_host);
    install_window_rules(&linux_window_rules);
}

void start_linux_host(const char* program, bool look_only)
{
    linux_host_paths paths;
    paths.sysfs = setting("MLOX640_SYSFS", paths.sysfs);
    paths.devmem = setting("MLOX640_DEVMEM", paths.devmem);
    paths.iomem = setting("MLOX640_IOMEM", paths.iomem);
    paths.program = program;
    paths.look_only = look_only;
    install_linux_host(paths);
}
