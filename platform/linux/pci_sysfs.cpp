/*
 * Answers the PCI BIOS calls (int 1Ah, AH = B1h) from the kernel's PCI sysfs tree. answer_pci_bios
 * dispatches on AL; the config functions take the bus from BH and the device and function from BL,
 * and reach that device's config file under linux_paths.sysfs. Devices are listed from the sysfs
 * folder and sorted, so FIND_PCI_DEVICE indexes are stable, and every device it reports is added
 * to linux_found_devices, the list that decides whose resources may be mapped. Results go back in
 * AH and the carry flag.
 */
#include "platform/linux/pci_sysfs.h"

#include "platform/linux/device_files.h"
#include "platform/linux/files.h"
#include "platform/linux/host_state.h"
#include "platform/pci_bios_codes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A device folder of domain 0, by its place on the bus.
struct sysfs_device {
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    std::string name;  // "0000:BB:DD.F"
};

// Reads count hex digits at text; -1 when one is not a digit.
long read_hex(const char* text, int count)
{
    // For example "0c" with count 2 gives 12; exactly count characters are read, whatever follows
    // them.
    long value = 0;
    for (int i = 0; i < count; ++i) {
        int digit = hex_digit(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Accepts exactly "0000:BB:DD.F" with device below 32 and function below 8;
// other domains are not reachable through the PCI BIOS.
bool parse_device_name(const std::string& name, sysfs_device& out)
{
    // The length and separators fix where each field lies before its digits are read.
    if (name.size() != 12 || name[4] != ':' || name[7] != ':' || name[10] != '.')
        return false;
    const char* text = name.c_str();
    long domain = read_hex(text, 4);
    long bus = read_hex(text + 5, 2);
    long device = read_hex(text + 8, 2);
    long function = read_hex(text + 11, 1);
    // The bus needs no range check: two hex digits never exceed 0xFF.
    if (domain != 0 || bus < 0 || device < 0 || device > 31 || function < 0 || function > 7)
        return false;
    out.bus = static_cast<uint8_t>(bus);
    out.device = static_cast<uint8_t>(device);
    out.function = static_cast<uint8_t>(function);
    out.name = name;
    return true;
}

bool sysfs_present()
{
    struct stat info;
    return stat(linux_paths.sysfs.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The devices of domain 0 in bus, device, function order; with
// only_chosen, only the one that MLOX640_DEVICE names when it is set.
std::vector<sysfs_device> list_devices(bool only_chosen = true)
{
    std::vector<sysfs_device> devices;
    DIR* folder = opendir(linux_paths.sysfs.c_str());
    if (!folder)
        return devices;
    // readdir gives names in no set order, hence the sort below; names such as "." and ".." fail
    // to parse and are skipped.
    while (dirent* entry = readdir(folder)) {
        sysfs_device device;
        // With only_chosen, a set MLOX640_DEVICE narrows the list to that one device;
        // devices_with_identifiers passes false to see all of them.
        if (parse_device_name(entry->d_name, device) &&
            (!only_chosen || linux_paths.device.empty() || linux_paths.device == device.name))
            devices.push_back(device);
    }
    closedir(folder);
    std::sort(devices.begin(), devices.end(), [](const sysfs_device& a, const sysfs_device& b) {
        if (a.bus != b.bus)
            return a.bus < b.bus;
        if (a.device != b.device)
            return a.device < b.device;
        return a.function < b.function;
    });
    return devices;
}

// Reads an identifier file such as "0x5156\n", its line whole; -1 when it
// cannot be read or holds anything else.
long read_identifier(const std::string& path)
{
    std::string line, why;
    if (!read_line_file(path, line, why))
        return -1;
    char* end = nullptr;
    // Base 16 lets strtol take the "0x" that sysfs writes: "0x5156" gives 0x5156, while trailing
    // text or an empty line gives -1.
    long value = std::strtol(line.c_str(), &end, 16);
    if (end == line.c_str() || *end != '\0' || value < 0 || value > 0xFFFF)
        return -1;
    return value;
}

std::string device_folder(uint8_t bus, uint8_t device_function)
{
    // BL holds the device in its upper five bits and the function in the lower three: 0x60 is
    // device 0x0c, function 0.
    return linux_paths.sysfs + "/" + device_name(bus, device_function >> 3, device_function & 7);
}

void set_ah(register_block& registers, uint8_t code)
{
    // Replaces AH only, keeping AL and the upper half of EAX.
    registers.eax = (registers.eax & 0xFFFF00FF) | (uint32_t{code} << 8);
}

void succeed(register_block& registers)
{
    set_ah(registers, pci_successful);
    registers.carry = 0;
}

void fail(register_block& registers, uint8_t code)
{
    set_ah(registers, code);
    registers.carry = 1;
}

void bios_present(register_block& registers)
{
    if (!sysfs_present()) {
        fail(registers, pci_func_not_supported);
        return;
    }
    // The highest bus among the listed devices goes to CL; with no devices it stays 0.
    uint8_t last_bus = 0;
    for (const sysfs_device& device : list_devices())
        last_bus = std::max(last_bus, device.bus);
    registers.eax = (registers.eax & 0xFFFF0000) | 0x0001;  // AH = 0, AL = mechanism #1
    // BH = 2 and BL = 16 (0x10) go to the caller as the interface level; the upper half of EBX is
    // kept.
    registers.ebx = (registers.ebx & 0xFFFF0000) | (2u << 8) | 16u;
    registers.ecx = (registers.ecx & 0xFFFFFF00) | last_bus;
    registers.edx = pci_bios_signature;
    registers.carry = 0;
}

void find_device(register_block& registers)
{
    uint32_t device_id = registers.ecx & 0xFFFF;
    uint32_t vendor_id = registers.edx & 0xFFFF;
    uint32_t index = registers.esi & 0xFFFF;
    // A vendor of 0xFFFF is refused with the bad-vendor code before any search.
    if (vendor_id == 0xFFFF) {
        fail(registers, pci_bad_vendor_id);
        return;
    }
    uint32_t matches = 0;
    for (const sysfs_device& device : list_devices()) {
        std::string folder = linux_paths.sysfs + "/" + device.name;
        if (read_identifier(folder + "/vendor") != static_cast<long>(vendor_id) ||
            read_identifier(folder + "/device") != static_cast<long>(device_id))
            continue;
        // index counts matches in list order: with two matching devices, SI = 1 picks the second.
        if (matches++ != index)
            continue;
        // Each device is recorded once, however often it is found, so that its resources may later
        // be mapped.
        if (std::find(linux_found_devices.begin(), linux_found_devices.end(), device.name) ==
            linux_found_devices.end())
            linux_found_devices.push_back(device.name);
        // BH = bus, BL = device << 3 | function: 0000:00:0c.0 gives BX = 0x0060.
        registers.ebx = (registers.ebx & 0xFFFF0000) | (uint32_t{device.bus} << 8) |
                        (uint32_t{device.device} << 3) | device.function;
        succeed(registers);
        return;
    }
    fail(registers, pci_device_not_found);
}

// The register number in DI, or -1 when it is not an aligned dword of the
// 256-byte configuration space that the BIOS reaches.
int config_register(const register_block& registers)
{
    uint32_t reg = registers.edi & 0xFFFF;
    // Only aligned dwords from 0 to 0xFC pass; 0x100 or 0x02 give -1, and so the bad-register
    // code.
    if (reg > 0xFC || (reg & 3) != 0)
        return -1;
    return static_cast<int>(reg);
}

// A dword of the config file at reg; false when the kernel refuses it
// (missing device, no permission, a short read).
bool read_config(const register_block& registers, int reg, uint32_t& value)
{
    std::string path = device_folder((registers.ebx >> 8) & 0xFF, registers.ebx & 0xFF) + "/config";
    file_descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return false;
    uint8_t bytes[4];
    // Anything but four bytes read counts as a refusal.
    if (pread(file.fd, bytes, sizeof bytes, reg) != static_cast<ssize_t>(sizeof bytes))
        return false;
    // The configuration space is little-endian, as PCI defines it, so byte 0 is the low byte.
    value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
            uint32_t{bytes[3]} << 24;
    return true;
}

bool write_config(const register_block& registers, int reg, uint32_t value)
{
    std::string path = device_folder((registers.ebx >> 8) & 0xFF, registers.ebx & 0xFF) + "/config";
    file_descriptor file(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.fd < 0)
        return false;
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return pwrite(file.fd, bytes, sizeof bytes, reg) == static_cast<ssize_t>(sizeof bytes);
}

void read_config_dword(register_block& registers)
{
    int reg = config_register(registers);
    uint32_t value = 0;
    if (reg < 0 || !read_config(registers, reg, value)) {
        fail(registers, pci_bad_register_number);
        return;
    }
    registers.ecx = value;
    succeed(registers);
}

void write_config_dword(register_block& registers)
{
    int reg = config_register(registers);
    // The look-only check comes before the register check, so every write, valid or not, is
    // refused with a message naming the raw DI.
    if (linux_paths.look_only) {
        // Only looking: the configuration space stays as it is.
        std::fprintf(stderr, "%s: not writing configuration register 0x%02x: only looking\n",
                     linux_paths.program.c_str(), static_cast<unsigned>(registers.edi & 0xFFFF));
        std::fflush(stderr);
        fail(registers, pci_bad_register_number);
        return;
    }
    if (reg < 0 || !write_config(registers, reg, registers.ecx)) {
        fail(registers, pci_bad_register_number);
        return;
    }
    succeed(registers);
}

}  // namespace

std::string device_name(uint8_t bus, uint8_t device, uint8_t function)
{
    char text[16];
    // Masking the device to five bits and the function to three keeps the name at twelve
    // characters in the 16-byte buffer.
    std::snprintf(text, sizeof text, "0000:%02x:%02x.%x", bus, device & 0x1F, function & 7);
    return text;
}

bool is_device_name(const std::string& name)
{
    sysfs_device device;
    return parse_device_name(name, device);
}

std::vector<std::string> devices_with_identifiers(uint16_t vendor, uint16_t device)
{
    std::vector<std::string> names;
    for (const sysfs_device& found : list_devices(false)) {
        std::string folder = linux_paths.sysfs + "/" + found.name;
        if (read_identifier(folder + "/vendor") == vendor &&
            read_identifier(folder + "/device") == device)
            names.push_back(found.name);
    }
    return names;
}

void answer_pci_bios(register_block& registers)
{
    // AL selects the function; anything not handled gets the not-supported code with carry set.
    switch (registers.eax & 0xFF) {
    case pci_function_bios_present:
        bios_present(registers);
        return;
    case pci_function_find_device:
        find_device(registers);
        return;
    case pci_function_read_config_dword:
        read_config_dword(registers);
        return;
    case pci_function_write_config_dword:
        write_config_dword(registers);
        return;
    default:
        fail(registers, pci_func_not_supported);
        return;
    }
}
