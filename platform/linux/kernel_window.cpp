// The window is the kernel's: a range the kernel assigned belongs to the
// device, so it lies where the PC routes memory cycles to the device's bus
// and the kernel gives it to no other device. A range of our own choosing
// could be given away behind our back, and testing a range by reading it
// reads memory that nothing decodes (an Unsupported Request on PCIe, a
// machine check on some servers), so the host does neither.
#include "platform/linux/kernel_window.h"

#include "platform/hardware_facts.h"
#include "platform/linux/files.h"
#include "platform/linux/host_state.h"
#include "platform/linux/iomem.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int rom_resource_line = 6;
constexpr uint64_t four_gb = 0x100000000;

// Asks the kernel to map the device's expansion ROM once, which assigns it
// a range when it has none. A read that fails is no failure here: only the
// range that "resource" shows afterwards counts.
bool ask_kernel_for_rom(const std::string& device, std::string& why)
{
    const std::string path = device_file(device, "rom");
    if (!write_line_file(path, "1", why))
        return false;
    {
        file_descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        char bytes[512];
        if (file.fd >= 0)
            (void)read(file.fd, bytes, sizeof bytes);
    }
    return write_line_file(path, "0", why);
}

bool shown_as_own(const std::string& device, const device_resource& rom, std::string& why)
{
    std::vector<resource_entry> entries;
    if (!read_resource_list(entries, why))
        return false;
    for (const resource_entry& entry : entries)
        if (entry.owner == device && entry.first == rom.first && entry.last == rom.last)
            return true;
    why = linux_paths.iomem + " does not show " + hex_range(rom.first, rom.last) + " as " +
          device + "'s";
    return false;
}

}  // namespace

int kernel_rom_window(const std::string& device, bool ask_kernel, uint32_t& physical,
                      std::string& why)
{
    device_resource rom;
    if (!read_device_resource(device, rom_resource_line, rom, why))
        return 0;
    const std::string resource_path = device_file(device, "resource");
    bool asked = false;
    if (!resource_assigned(rom) && (rom.flags & resource_disabled) == 0 && ask_kernel) {
        std::string ask_why;
        if (!ask_kernel_for_rom(device, ask_why)) {
            why = "the kernel has given the expansion ROM of " + device +
                  " no range, and it cannot be asked to: " + ask_why;
            return 0;
        }
        asked = true;
        if (!read_device_resource(device, rom_resource_line, rom, why))
            return 0;
    }
    const std::string range = hex_range(rom.first, rom.last);
    const std::string flags = describe_flags(rom.flags);
    if (rom.flags & resource_disabled) {
        why = "the kernel has disabled the expansion ROM of " + device + " (flags " + flags + ")";
        return 0;
    }
    if (!resource_assigned(rom)) {
        why = "the kernel has given the expansion ROM of " + device + " no range (" +
              resource_path + " line 7: " + range + ", flags " + flags + ")" +
              (asked ? ", not even when asked to map it"
                     : ask_kernel ? "" : "; bring-up asks the kernel to assign one");
        return 0;
    }
    if ((rom.flags & resource_memory) == 0)
        why = "the kernel's expansion-ROM range " + range + " of " + device +
              " is not memory (flags " + flags + ")";
    else if (rom.last - rom.first + 1 < rom_window_size)
        why = "the kernel's expansion-ROM range " + range + " of " + device +
              " holds less than 16 MB";
    else if (rom.first % rom_window_size != 0)
        why = "the kernel's expansion-ROM range " + range + " of " + device +
              " is not on a 16 MB boundary";
    else if (rom.first + rom_window_size > four_gb)
        why = "the kernel's expansion-ROM range " + range + " of " + device +
              " lies above 4 GB, beyond the 32-bit window register";
    else if (shown_as_own(device, rom, why)) {
        physical = static_cast<uint32_t>(rom.first);
        return 1;
    }
    return 0;
}
