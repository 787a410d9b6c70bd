// Whether a physical range may be mapped, by the kernel's resource list
// (the text of /proc/iomem).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line of the list: "first-last : owner", depth levels of indent.
struct resource_entry {
    int depth;
    uint64_t first;
    uint64_t last;
    std::string owner;
};

// Reads the list into entries, in its order. false, with why, when it
// cannot be trusted: a line that cannot be understood, a nested entry that
// lies outside its parent, or no addresses at all (read without root).
bool parse_resource_list(const std::string& list, const std::string& list_name,
                         std::vector<resource_entry>& entries, std::string& why);

// Reads the Linux host's resource list; false, with why, when it cannot be
// read or trusted.
bool read_resource_list(std::vector<resource_entry>& entries, std::string& why);

// "0x...-0x...": a physical range in messages, first and last inclusive.
std::string hex_range(uint64_t first, uint64_t last);

// The range as the list puts it and whose it is ("0x...-0x... is System
// RAM", "0x...-0x... is claimed by owner").
std::string describe_entry(const resource_entry& entry);

// True when nothing but PCI bus apertures, the own devices' resources and
// the entries that hold them lies in first..last (inclusive); false when
// refused, and why holds the reason in a few words. own_devices holds
// kernel device names such as "0000:00:0c.0".
bool resource_list_allows(const std::string& list, const std::string& list_name, uint64_t first,
                          uint64_t last, const std::vector<std::string>& own_devices,
                          std::string& why);

// The same for the resource list of the Linux host's paths and the devices
// the program has found; a list that cannot be read refuses everything.
bool physical_range_allowed(uint64_t first, uint64_t last, std::string& why);
