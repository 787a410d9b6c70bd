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
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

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

std::string bridge_above(const std::string& device)
{
    // The device's folder in the kernel's tree is ".../PARENT/DEVICE"; its
    // config file leads there also through a folder of links.
    char* real = realpath(device_file(device, "config").c_str(), nullptr);
    std::string path = real ? real : "";
    std::free(real);
    auto cut = [](std::string& text) {
        const size_t slash = text.rfind('/');
        text.erase(slash == std::string::npos ? 0 : slash);
    };
    cut(path);  // the device's folder
    cut(path);  // its parent's
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string remove = "echo 1 > /sys/bus/pci/devices/";
    if (parent.size() == 12 && parent.compare(0, 5, "0000:") == 0)
        return "the bridge above it, " + parent + " (" + remove + parent +
               "/remove; echo 1 > /sys/bus/pci/rescan)";
    return "the device itself, on the root bus (" + remove + device +
           "/remove; echo 1 > /sys/bus/pci/rescan)";
}

rom_window_state kernel_rom_window(const std::string& device, uint32_t& physical, std::string& why)
{
    device_resource rom;
    if (!read_device_resource(device, rom_resource_line, rom, why))
        return rom_window_state::refused;
    const std::string range = hex_range(rom.first, rom.last);
    const std::string flags = describe_flags(rom.flags);
    if (rom.flags & resource_disabled) {
        why = "the kernel has disabled the expansion ROM of " + device + " (flags " + flags + ")";
        return rom_window_state::refused;
    }
    if (!resource_assigned(rom)) {
        why = "the kernel has given the expansion ROM of " + device + " no range (" +
              device_file(device, "resource") + " line 7: " + range + ", flags " + flags + ")";
        return rom_window_state::unplaced;
    }
    // Compared so that no sum can wrap: a range near 2^64 is no window.
    if ((rom.flags & resource_memory) == 0)
        why = "the kernel's expansion-ROM range " + range + " of " + device +
              " is not memory (flags " + flags + ")";
    else if (rom.last - rom.first < rom_window_size - 1)
        why = "the kernel's expansion-ROM range " + range + " of " + device +
              " holds less than 16 MB";
    else if (rom.first % rom_window_size != 0)
        why = "the kernel's expansion-ROM range " + range + " of " + device +
              " is not on a 16 MB boundary";
    else if (rom.first > four_gb - rom_window_size)
        why = "the kernel's expansion-ROM range " + range + " of " + device +
              " lies above 4 GB, beyond the 32-bit window register";
    else if (shown_as_own(device, rom, why)) {
        physical = static_cast<uint32_t>(rom.first);
        return rom_window_state::usable;
    }
    return rom_window_state::refused;
}

bool read_rom_file_once(const std::string& device)
{
    file_descriptor file(open(device_file(device, "rom").c_str(), O_RDONLY | O_CLOEXEC));
    char bytes[512];
    return file.fd >= 0 && read(file.fd, bytes, sizeof bytes) > 0;
}
