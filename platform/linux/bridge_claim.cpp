#include "platform/linux/bridge_claim.h"

#include "platform/hardware_facts.h"
#include "platform/linux/device_files.h"
#include "platform/linux/files.h"
#include "platform/linux/host_state.h"
#include "platform/linux/iomem.h"
#include "platform/linux/kernel_window.h"
#include "platform/linux/pci_sysfs.h"
#include "platform/linux/physical_memory.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr uint64_t four_gb = 0x100000000;

// The lock on the device, held open for the whole run.
int lock_fd = -1;

// What restore writes back, kept in fixed buffers so that a signal handler
// can do it with open, write and close alone.
char power_path[512];
char power_saved[64];
size_t power_saved_length = 0;
volatile std::sig_atomic_t power_changed = 0;

std::string lock_path(const std::string& device)
{
    return linux_paths.lockdir + "/mlox640-" + device + ".lock";
}

// The active mode of the kernel's lockdown ("none", "integrity",
// "confidentiality"): the bracketed word of the file. "none" when the file
// does not exist (no lockdown support, or securityfs not mounted).
std::string lockdown_mode()
{
    std::string line, why;
    if (!read_line_file(linux_paths.lockdown, line, why))
        return "none";
    size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "none";
    return line.substr(open + 1, close - open - 1);
}

// Whether the file can be opened as asked; why names what it needs.
bool openable(const std::string& path, int flags, const char* needs, std::string& why)
{
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    int error = errno;
    why = "cannot open " + path + (flags == O_RDONLY ? "" : " for writing") + ": " +
          std::strerror(error);
    if (error == EACCES || error == EPERM)
        why += std::string(" (") + needs + ")";
    return false;
}

bool rights(const std::string& device, std::string& why)
{
    const bool look = linux_paths.look_only;
    const int write_flags = look ? O_RDONLY : O_RDWR;
    if (!openable(device_file(device, "config"), write_flags, "it needs root", why) ||
        !openable(linux_paths.devmem, write_flags, "it needs root", why))
        return false;
    if (look)
        return true;
    return openable(device_file(device, "enable"), O_WRONLY, "it needs root", why) &&
           openable(device_file(device, "power/control"), O_WRONLY, "it needs root", why);
}

// Takes the device's lock (only looking: tests whether it is free, without
// creating the lock file). false, with why, when another program holds it.
bool lock_device(const std::string& device, std::string& why)
{
    const std::string path = lock_path(device);
    const bool look = linux_paths.look_only;
    int fd = open(path.c_str(), look ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (look && errno == ENOENT)
            return true;
        why = "cannot open the lock file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = device + " is in use by another running program (" + path + " is locked)";
        if (errno != EWOULDBLOCK)
            why = "cannot lock " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    if (look) {
        close(fd);
        return true;
    }
    if (lock_fd >= 0)
        close(lock_fd);
    lock_fd = fd;
    return true;
}

// The CSR range the kernel gave register 0x10, checked: memory, assigned,
// at least 128 bytes, below 4 GB (a 64-bit BAR placed higher cannot be
// reached through a 32-bit linear address) and mappable.
bool csr_range(const std::string& device, uint32_t& base, std::string& why)
{
    device_resource csrs;
    if (!read_device_resource(device, 0, csrs, why))
        return false;
    const std::string what = "the CSR range " + hex_range(csrs.first, csrs.last) + " of " + device +
                             " (register 0x10, flags " + describe_flags(csrs.flags) + ")";
    if (!resource_assigned(csrs))
        why = what + " was not assigned by the kernel";
    else if ((csrs.flags & resource_memory) == 0)
        why = what + " is not memory";
    else if (csrs.last - csrs.first + 1 < csr_window_size)
        why = what + " holds less than 128 bytes";
    else if (csrs.first + csr_window_size > four_gb)
        why = what + " lies above 4 GB and cannot be mapped";
    else {
        std::string refused;
        if (mapping_refused(static_cast<uint32_t>(csrs.first), csr_window_size, refused)) {
            why = what + " cannot be mapped: " + refused;
            return false;
        }
        base = static_cast<uint32_t>(csrs.first);
        return true;
    }
    return false;
}

// Enables the device through the kernel, which sets the memory bit of its
// Command register. The kernel counts enables and acts on the first only,
// so a bit cleared behind its back since then is set here, in the
// Command register's low byte alone (the Status half above it has bits
// that a write of ones would clear).
bool enable_device(const std::string& device, std::string& why)
{
    if (!write_line_file(device_file(device, "enable"), "1", why))
        return false;
    const std::string path = device_file(device, "config");
    file_descriptor config(open(path.c_str(), O_RDWR | O_CLOEXEC));
    uint8_t command = 0;
    if (config.fd < 0 || pread(config.fd, &command, 1, command_register) != 1) {
        why = "cannot read the Command register in " + path + ": " + std::strerror(errno);
        return false;
    }
    if (command & command_memory)
        return true;
    command |= command_memory;
    if (pwrite(config.fd, &command, 1, command_register) != 1) {
        why = "cannot write the Command register in " + path + ": " + std::strerror(errno);
        return false;
    }
    if (pread(config.fd, &command, 1, command_register) != 1 || !(command & command_memory)) {
        why = device + " does not decode memory: the Command register's memory bit stays clear";
        return false;
    }
    return true;
}

void restore_at_exit()
{
    restore_linux_bridge();
}

// Keeps runtime power management from suspending the device for the run;
// the file's bytes as they were go back at the end.
bool hold_power(const std::string& device, std::string& why)
{
    const std::string path = device_file(device, "power/control");
    if (path.size() >= sizeof power_path) {
        why = "cannot keep the path " + path;
        return false;
    }
    ssize_t length = -1;
    {
        file_descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.fd >= 0)
            length = read(file.fd, power_saved, sizeof power_saved);
    }
    if (length < 0 || static_cast<size_t>(length) == sizeof power_saved) {
        why = "cannot read " + path + (length < 0 ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    const std::string saved(power_saved, static_cast<size_t>(length));
    if (saved == "on" || saved == "on\n")
        return true;
    std::memcpy(power_path, path.c_str(), path.size() + 1);
    power_saved_length = static_cast<size_t>(length);
    static bool registered = false;
    if (!registered) {
        std::atexit(restore_at_exit);
        registered = true;
    }
    if (!write_line_file(path, "on", why))
        return false;
    power_changed = 1;
    return true;
}

}  // namespace

bridge_claim claim_linux_bridge(uint8_t bus, uint8_t device, uint8_t function,
                                bridge_resources& out, std::string& why)
{
    const std::string name = device_name(bus, device, function);
    const std::string driver = bound_driver(name);
    if (!driver.empty()) {
        why = name + " is bound to the kernel driver " + driver + ", which owns it; unbind it first";
        return bridge_claim::refused;
    }
    const std::string mode = lockdown_mode();
    if (mode != "none") {
        why = "the kernel is locked down (" + mode + ", in " + linux_paths.lockdown +
              "): it blocks /dev/mem and PCI configuration writes";
        return bridge_claim::refused;
    }
    if (!rights(name, why) || !lock_device(name, why))
        return bridge_claim::refused;
    if (!csr_range(name, out.csr_base, why))
        return bridge_claim::csrs_refused;
    if (!kernel_rom_window(name, !linux_paths.look_only, out.window, why))
        return bridge_claim::no_window;
    if (linux_paths.look_only)
        return bridge_claim::ready;
    if (!enable_device(name, why) || !hold_power(name, why))
        return bridge_claim::refused;
    return bridge_claim::ready;
}

void restore_linux_bridge()
{
    if (!power_changed)
        return;
    power_changed = 0;
    int fd = open(power_path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t written = write(fd, power_saved, power_saved_length);
    (void)written;
    close(fd);
}

void release_linux_bridge()
{
    restore_linux_bridge();
    if (lock_fd >= 0)
        close(lock_fd);
    lock_fd = -1;
}
