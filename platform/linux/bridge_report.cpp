/*
 * Prints the probe's view of the bridges and writes nothing to the device. It lists the devices
 * with the given identifiers, then picks the one used: the name in linux_paths.device, else the
 * first one seen. It then prints that device's Command register, bound driver, lockdown line,
 * power control and two resource lines. A part that cannot be read prints why, and the report goes
 * on. Only a named device missing from those seen, or no device at all, ends the report early.
 */
#include "platform/linux/bridge_report.h"

#include "platform/hardware_facts.h"
#include "platform/linux/device_files.h"
#include "platform/linux/files.h"
#include "platform/linux/host_state.h"
#include "platform/linux/iomem.h"
#include "platform/linux/pci_sysfs.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void report_resource(const std::string& device, int index, const char* what, std::FILE* out)
{
    device_resource resource;
    std::string why;
    // A resource that cannot be read prints its reason in place of the range.
    if (!read_device_resource(device, index, resource, why)) {
        std::fprintf(out, "%s: %s\n", what, why.c_str());
        return;
    }
    std::fprintf(out, "%s: %s, flags %s\n", what, hex_range(resource.first, resource.last).c_str(),
                 describe_flags(resource.flags).c_str());
}

void report_command(const std::string& device, std::FILE* out)
{
    file_descriptor config(open(device_file(device, "config").c_str(), O_RDONLY | O_CLOEXEC));
    uint8_t bytes[2];
    // A short read counts as a failure just as a failed open does; file_descriptor closes the
    // descriptor either way.
    if (config.fd < 0 || pread(config.fd, bytes, 2, command_register) != 2) {
        std::fprintf(out, "Command register: cannot be read\n");
        return;
    }
    // The two bytes are little-endian: bytes 0x06 and 0x01 give 0x0106, whose bit 0x02 is set, so
    // memory decoding shows as on.
    const unsigned command = bytes[0] | bytes[1] << 8;
    std::fprintf(out, "Command register: 0x%04X, memory decoding %s\n", command,
                 (command & command_memory) ? "on" : "off (bring-up enables the device)");
}

}  // namespace

void report_linux_bridges(uint16_t vendor, uint16_t device, std::FILE* out)
{
    const std::vector<std::string> seen = devices_with_identifiers(vendor, device);
    std::string list;
    for (const std::string& name : seen)
        list += (list.empty() ? "" : ", ") + name;
    std::fprintf(out, "bridges seen: %s\n", list.empty() ? "none" : list.c_str());

    std::string used;
    if (!linux_paths.device.empty()) {
        used = linux_paths.device;
        bool listed = std::find(seen.begin(), seen.end(), used) != seen.end();
        std::fprintf(out, "bridge used: %s, named by MLOX640_DEVICE%s\n", used.c_str(),
                     listed ? "" : ", which is not one of them");
        // A named device that is not among those seen is reported, and nothing more is read from
        // it.
        if (!listed)
            return;
    } else if (!seen.empty()) {
        used = seen.front();
        std::fprintf(out, "bridge used: %s, the first\n", used.c_str());
    } else {
        return;
    }

    report_command(used, out);
    const std::string driver = bound_driver(used);
    std::fprintf(out, "driver: %s\n", driver.empty() ? "none bound" : driver.c_str());
    std::string line, why;
    // The lockdown file's whole line is printed, brackets and all, not only the active mode.
    std::fprintf(out, "lockdown: %s\n",
                 read_line_file(linux_paths.lockdown, line, why) ? line.c_str()
                                                                 : "not shown (no such file)");
    if (read_line_file(device_file(used, "power/control"), line, why))
        std::fprintf(out, "power control: %s%s\n", line.c_str(),
                     line == "on" ? "" : " (bring-up sets it to on for the run)");
    else
        std::fprintf(out, "power control: %s\n", why.c_str());
    report_resource(used, csr_resource_line, "CSR resource (line 1)", out);
    report_resource(used, rom_resource_line, "ROM resource (line 7)", out);
}
