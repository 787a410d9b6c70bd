// Whether a physical range may be mapped, by the kernel's resource list
// (the text of /proc/iomem).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 1 = nothing but PCI bus apertures and the own devices' resources lies in
// first..last (inclusive); 0 = refused, and why holds the reason in a few
// words. own_devices holds kernel device names such as "0000:00:0c.0".
int check_resource_list(const std::string& list, const std::string& list_name, uint64_t first,
                        uint64_t last, const std::vector<std::string>& own_devices,
                        std::string& why);

// The same for the resource list of the Linux host's paths and the devices
// the program has found; a list that cannot be read refuses everything.
int check_physical_range(uint64_t first, uint64_t last, std::string& why);
