// The rules for the 16 MB expansion-ROM window on a Linux PC.
//
// The first candidate of the region search is, in this order:
//  - the range the kernel gave the bridge's expansion ROM (line 6 of the
//    device's sysfs "resource" file), when it is 16 MB on a 16 MB boundary,
//    below the search's end and free: the kernel gives that range to no
//    other device;
//  - else the lowest 16 MB boundary from 0xB0000000 up whose region lies
//    inside an aperture of the bridge's own bus and holds nothing;
//  - else 0xB0000000.
// A region is taken unless every entry of /proc/iomem that reaches into it
// is an aperture that holds all of it, or the bridge's own expansion-ROM
// range exactly; where the list shows apertures of the bridge's bus, the
// region must also lie in one of them (elsewhere the bridge would never see
// the addresses). A list that cannot be read or trusted decides nothing
// here: the mapping itself is refused then, with its reason.
#include "platform/linux/window.h"

#include "platform/linux/files.h"
#include "platform/linux/host_state.h"
#include "platform/linux/iomem.h"
#include "platform/linux/physical_memory.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace {

constexpr uint64_t window_size = 0x1000000;
constexpr uint64_t lowest_candidate = 0xB0000000;
constexpr uint64_t search_end = 0xF0000000;
constexpr int rom_resource_line = 6;

// The expansion-ROM base address register: the address in bits 31-11,
// decoding enabled by bit 0.
constexpr off_t rom_base_register = 0x30;
constexpr uint32_t rom_address_bits = 0xFFFFF800;
constexpr uint32_t rom_enable = 1;

std::string device_name(uint8_t bus, uint8_t device, uint8_t function)
{
    char text[16];
    std::snprintf(text, sizeof text, "0000:%02x:%02x.%x", bus, device & 0x1F, function & 7);
    return text;
}

std::string bus_name(uint8_t bus)
{
    char text[24];
    std::snprintf(text, sizeof text, "PCI Bus 0000:%02x", bus);
    return text;
}

std::string hex_range(uint64_t first, uint64_t last)
{
    char text[48];
    std::snprintf(text, sizeof text, "0x%08" PRIx64 "-0x%08" PRIx64, first, last);
    return text;
}

bool is_aperture(const resource_entry& entry)
{
    return entry.owner.rfind("PCI Bus ", 0) == 0;
}

// The range the kernel gave the device's expansion ROM; false, with why,
// when there is none or the file cannot be read.
bool kernel_rom_range(const std::string& device, uint64_t& first, uint64_t& last,
                      std::string& why)
{
    std::string path = linux_paths.sysfs + "/" + device + "/resource";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        why = "no expansion-ROM range from the kernel (cannot read " + path + ": " +
              std::strerror(errno) + ")";
        return false;
    }
    char line[128];
    bool found = false;
    for (int index = 0; index <= rom_resource_line && std::fgets(line, sizeof line, file); ++index) {
        if (index != rom_resource_line)
            continue;
        char* end = nullptr;
        first = std::strtoull(line, &end, 16);
        char* rest = end;
        last = std::strtoull(rest, &end, 16);
        found = end != rest;
    }
    std::fclose(file);
    if (!found) {
        why = "no expansion-ROM range from the kernel (" + path + " has no ROM line)";
        return false;
    }
    if (first == 0 && last == 0) {
        why = "the kernel has given the expansion ROM no range";
        return false;
    }
    return true;
}

// 1, with why, when first..last may not hold the window of device on bus.
int window_range_taken(const std::vector<resource_entry>& entries, uint8_t bus,
                       const std::string& device, uint64_t first, uint64_t last, std::string& why)
{
    const std::string own_bus = bus_name(bus);
    bool bus_listed = false;
    const resource_entry* holder = nullptr;  // the deepest aperture that holds the range
    int skip_below = -1;                     // depth of the own ROM entry whose children count not
    for (const resource_entry& entry : entries) {
        if (entry.owner == own_bus)
            bus_listed = true;
        if (skip_below >= 0 && entry.depth > skip_below)
            continue;
        skip_below = -1;
        if (entry.last < first || last < entry.first)
            continue;
        bool holds = entry.first <= first && last <= entry.last;
        if (is_aperture(entry) && holds) {
            holder = &entry;
            continue;
        }
        if (is_aperture(entry)) {
            why = hex_range(entry.first, entry.last) + " (" + entry.owner +
                  ") holds only part of it";
            return 1;
        }
        if (entry.owner == device && entry.first == first && entry.last == last) {
            skip_below = entry.depth;
            continue;
        }
        why = describe_entry(entry);
        return 1;
    }
    if (bus_listed && (!holder || holder->owner != own_bus)) {
        why = holder ? "it lies in the aperture of " + holder->owner + ", not of " + own_bus
                     : "it lies outside every aperture of " + own_bus;
        return 1;
    }
    return 0;
}

bool lists_bus(const std::vector<resource_entry>& entries, uint8_t bus)
{
    const std::string own_bus = bus_name(bus);
    for (const resource_entry& entry : entries)
        if (entry.owner == own_bus)
            return true;
    return false;
}

uint32_t first_candidate(uint8_t bus, uint8_t device, uint8_t function, std::string& why)
{
    std::vector<resource_entry> entries;
    std::string list_why;
    if (!read_resource_list(entries, list_why)) {
        why = "the fixed address, since " + list_why;
        return static_cast<uint32_t>(lowest_candidate);
    }
    const std::string name = device_name(bus, device, function);

    std::string rom_why;
    uint64_t first = 0, last = 0;
    if (kernel_rom_range(name, first, last, rom_why)) {
        std::string range = hex_range(first, last);
        std::string taken;
        if (last - first + 1 != window_size)
            rom_why = "the kernel's expansion-ROM range " + range + " is not 16 MB";
        else if (first % window_size != 0)
            rom_why = "the kernel's expansion-ROM range " + range + " is not on a 16 MB boundary";
        else if (first >= search_end)
            rom_why = "the kernel's expansion-ROM range " + range + " lies above the search's end";
        else if (window_range_taken(entries, bus, name, first, last, taken))
            rom_why = "the kernel's expansion-ROM range " + range + " is not free: " + taken;
        else {
            why = "the kernel's expansion-ROM range for " + name;
            return static_cast<uint32_t>(first);
        }
    }

    if (lists_bus(entries, bus)) {
        for (uint64_t candidate = lowest_candidate; candidate < search_end;
             candidate += window_size) {
            std::string taken;
            if (!window_range_taken(entries, bus, name, candidate, candidate + window_size - 1,
                                    taken)) {
                why = rom_why + "; the lowest free 16 MB in an aperture of " + bus_name(bus);
                return static_cast<uint32_t>(candidate);
            }
        }
        why = rom_why + "; no free 16 MB in an aperture of " + bus_name(bus) +
              " from 0xb0000000 up, so the fixed address";
    } else {
        why = rom_why + "; " + linux_paths.iomem + " shows no aperture of " + bus_name(bus) +
              ", so the fixed address";
    }
    return static_cast<uint32_t>(lowest_candidate);
}

int region_taken(uint8_t bus, uint8_t device, uint8_t function, uint32_t physical,
                 std::string& why)
{
    std::vector<resource_entry> entries;
    std::string list_why;
    if (!read_resource_list(entries, list_why))
        return 0;
    return window_range_taken(entries, bus, device_name(bus, device, function), physical,
                              physical + window_size - 1, why);
}

// Reads the bridge's expansion-ROM base register from its config file, as
// the kernel shows it; a register that cannot be read decodes nothing.
int decoded_by_bridge(uint8_t bus, uint8_t device, uint8_t function, uint32_t physical)
{
    std::string path = linux_paths.sysfs + "/" + device_name(bus, device, function) + "/config";
    file_descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    uint8_t bytes[4];
    if (file.fd < 0 || pread(file.fd, bytes, sizeof bytes, rom_base_register) != sizeof bytes)
        return 0;
    uint32_t value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                     uint32_t{bytes[3]} << 24;
    return (value & rom_enable) != 0 && (value & rom_address_bits) == physical;
}

}  // namespace

const window_rules linux_window_rules = {first_candidate, region_taken, mapping_refused,
                                         decoded_by_bridge};
