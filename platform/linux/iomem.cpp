// The rule for mapping physical memory. The kernel's resource list is a
// tree, two spaces of indent per level, each line "first-last : owner".
// A range may be mapped only when every entry that overlaps it is
//  - a PCI bus aperture ("PCI Bus 0000:00"): the address space that a host
//    or PCI-to-PCI bridge routes to a bus is not a claim by itself, so the
//    entries below it decide; or
//  - the resource of a device the program has found and drives, named by
//    its PCI address ("0000:00:0c.0"), with everything under it (its
//    driver's claim): the bridge's own BARs must stay reachable.
//  - an entry that holds an own device's entry that lies in the range (a
//    "Reserved" that firmware's memory map puts over the whole PCI hole):
//    the kernel placed the device inside it, so the entries below decide.
// Everything else is a claim and refuses the range: System RAM and what
// lies in it, "Reserved", ACPI tables, ROMs, APICs, other devices' BARs and
// their drivers. Addresses no entry covers belong to nobody and may be
// mapped. A list read without root shows every address as zero; nothing
// can be known from it, so it refuses everything, as does a list that
// cannot be read or understood, or one with an entry nested under another
// that it does not lie in (the tree that the rule walks would be wrong).
#include "platform/linux/iomem.h"

#include "platform/linux/device_files.h"
#include "platform/linux/files.h"
#include "platform/linux/host_state.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

enum class resource_kind { aperture, own, claim };

bool parse_entry(const std::string& line, resource_entry& entry)
{
    size_t at = 0;
    while (at < line.size() && line[at] == ' ')
        ++at;
    entry.depth = static_cast<int>(at / 2);
    if (!parse_hex(line, at, entry.first) || at >= line.size() || line[at++] != '-' ||
        !parse_hex(line, at, entry.last) || line.compare(at, 3, " : ") != 0 ||
        entry.last < entry.first)
        return false;
    entry.owner = line.substr(at + 3);
    return true;
}

resource_kind kind_of(const std::string& owner, const std::vector<std::string>& own_devices)
{
    if (owner.rfind("PCI Bus ", 0) == 0)
        return resource_kind::aperture;
    if (std::find(own_devices.begin(), own_devices.end(), owner) != own_devices.end())
        return resource_kind::own;
    return resource_kind::claim;
}

// Whether owner is a PCI device's name ("0000:00:0c.0") rather than a
// driver's or firmware's: only a device's entry is placed by the kernel in
// a container, and a device's entry holds no other device.
bool names_device(const std::string& owner)
{
    return owner.size() == 12 && owner[4] == ':' && owner[7] == ':' && owner[10] == '.';
}

}  // namespace

std::string hex_range(uint64_t first, uint64_t last)
{
    char text[48];
    std::snprintf(text, sizeof text, "0x%08" PRIx64 "-0x%08" PRIx64, first, last);
    return text;
}

bool parse_resource_list(const std::string& list, const std::string& list_name,
                         std::vector<resource_entry>& entries, std::string& why)
{
    entries.clear();
    // The entries that hold the current line, one per level.
    std::vector<resource_entry> ancestors;
    bool any_address = false;
    size_t line_start = 0;
    int line_number = 0;
    while (line_start < list.size()) {
        size_t line_end = list.find('\n', line_start);
        if (line_end == std::string::npos)
            line_end = list.size();
        std::string line = list.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        ++line_number;
        if (line.empty())
            continue;
        resource_entry entry;
        if (!parse_entry(line, entry) || static_cast<size_t>(entry.depth) > ancestors.size()) {
            why = list_name + " line " + std::to_string(line_number) + " cannot be understood";
            return false;
        }
        if (entry.first != 0 || entry.last != 0)
            any_address = true;
        ancestors.resize(entry.depth);
        if (!ancestors.empty()) {
            const resource_entry& parent = ancestors.back();
            if (entry.first < parent.first || entry.last > parent.last) {
                why = list_name + " line " + std::to_string(line_number) + " (" +
                      hex_range(entry.first, entry.last) + ") lies outside the entry it is under (" +
                      hex_range(parent.first, parent.last) + "); the list cannot be trusted";
                return false;
            }
        }
        ancestors.push_back(entry);
        entries.push_back(entry);
    }
    if (!any_address) {
        why = list_name + " shows no addresses (it needs root)";
        return false;
    }
    return true;
}

bool read_resource_list(std::vector<resource_entry>& entries, std::string& why)
{
    std::string list;
    if (!read_whole_text(linux_paths.iomem, list, why))
        return false;
    return parse_resource_list(list, linux_paths.iomem, entries, why);
}

std::string describe_entry(const resource_entry& entry)
{
    std::string range = hex_range(entry.first, entry.last);
    if (entry.owner == "System RAM")
        return range + " is System RAM";
    return range + " is claimed by " + entry.owner;
}

bool resource_list_allows(const std::string& list, const std::string& list_name, uint64_t first,
                          uint64_t last, const std::vector<std::string>& own_devices,
                          std::string& why)
{
    std::vector<resource_entry> entries;
    if (!parse_resource_list(list, list_name, entries, why))
        return false;
    const auto overlaps = [first, last](const resource_entry& entry) {
        return entry.first <= last && first <= entry.last;
    };
    // The entries that hold an own device's entry in the range: firmware's
    // "Reserved" over the whole PCI hole, with the bus apertures and the
    // devices nested in it, is such a container, and the kernel itself
    // placed the device there. System RAM never is.
    std::vector<bool> container(entries.size(), false);
    {
        std::vector<size_t> chain;  // indexes of the current line's ancestors
        for (size_t i = 0; i < entries.size(); ++i) {
            chain.resize(static_cast<size_t>(entries[i].depth));
            if (kind_of(entries[i].owner, own_devices) == resource_kind::own &&
                names_device(entries[i].owner) && overlaps(entries[i]))
                for (size_t ancestor : chain)
                    if (entries[ancestor].owner != "System RAM" &&
                        !names_device(entries[ancestor].owner))
                        container[ancestor] = true;
            chain.push_back(i);
        }
    }
    // Each entry's ancestors' kinds, one per level: an entry under a claim
    // or under an own device has been decided by its ancestor, whose range
    // holds it.
    std::vector<resource_kind> ancestors;
    for (size_t i = 0; i < entries.size(); ++i) {
        const resource_entry& entry = entries[i];
        ancestors.resize(entry.depth);
        resource_kind kind = kind_of(entry.owner, own_devices);
        if (container[i])
            kind = resource_kind::aperture;
        bool decided = std::find_if(ancestors.begin(), ancestors.end(), [](resource_kind k) {
                           return k != resource_kind::aperture;
                       }) != ancestors.end();
        ancestors.push_back(kind);
        if (decided)
            continue;
        if (overlaps(entry) && kind == resource_kind::claim) {
            why = describe_entry(entry);
            return false;
        }
    }
    return true;
}

bool physical_range_allowed(uint64_t first, uint64_t last, std::string& why)
{
    std::string list;
    if (!read_whole_text(linux_paths.iomem, list, why))
        return false;
    return resource_list_allows(list, linux_paths.iomem, first, last, linux_found_devices, why);
}
