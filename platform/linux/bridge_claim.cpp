#include "platform/linux/bridge_claim.h"

#include "platform/hardware_facts.h"
#include "platform/lock_holder.h"
#include "platform/linux/claim_undo.h"
#include "platform/linux/device_files.h"
#include "platform/linux/files.h"
#include "platform/linux/host_state.h"
#include "platform/linux/iomem.h"
#include "platform/linux/kernel_window.h"
#include "platform/linux/pci_sysfs.h"
#include "platform/linux/physical_memory.h"
#include "platform/linux/window_guard.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock on the device, held open for the whole run.
int lock_fd = -1;

// The folder that holds the lock files: mlox640 in the lock folder
// (/run/lock), a folder of our own so that no other user can put a file or
// a link where a lock file goes.
std::string lock_folder()
{
    return linux_paths.lockdir + "/mlox640";
}

std::string lock_path(const std::string& device)
{
    return lock_folder() + "/" + device + ".lock";
}

// Whether folder is a folder (not a link) of this program's user (root) that
// no one else can write; false, with why.
bool folder_is_ours(const std::string& folder, std::string& why)
{
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        why = "cannot use the lock folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode))
        why = "the lock folder " + folder + " is not a folder; remove it";
    else if (info.st_uid != geteuid())
        why = "the lock folder " + folder + " belongs to user " + std::to_string(info.st_uid) +
              ", not to " + (geteuid() == 0 ? std::string("root") : std::to_string(geteuid())) +
              "; remove it";
    else if (info.st_mode & (S_IWGRP | S_IWOTH))
        why = "others can write the lock folder " + folder + "; remove it";
    else
        return true;
    return false;
}

// Makes folder (mode 0755) when it is missing; only looking, checks that it
// could be made. false, with why.
bool make_folder(const std::string& folder, bool look, std::string& why)
{
    struct stat info {};
    if (lstat(folder.c_str(), &info) == 0)
        return true;
    if (errno != ENOENT) {
        why = "cannot use the lock folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (look) {
        const size_t slash = folder.rfind('/');
        const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
        if (access(parent.c_str(), W_OK) == 0)
            return true;
        why = "cannot make the lock folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        why = "cannot make the lock folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    // mkdir's mode passes through the umask; the folder is 0755 whatever it is.
    if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid())
        chmod(folder.c_str(), 0755);
    return true;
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

// Whether the file can be opened as asked; why says what it needs.
bool openable(const std::string& path, int flags, std::string& why)
{
    file_descriptor file(open(path.c_str(), flags | O_CLOEXEC));
    if (file.fd >= 0)
        return true;
    int error = errno;
    why = "cannot open " + path + (flags == O_RDONLY ? "" : " for writing") + ": " +
          std::strerror(error);
    if (error == EACCES || error == EPERM) {
        // Root is refused only by the kernel itself.
        if (geteuid() == 0)
            why += path == linux_paths.devmem
                       ? " (the kernel refuses it even to root: it is locked down, or built to "
                         "refuse /dev/mem)"
                       : " (the kernel refuses it even to root)";
        else
            why += " (it needs root)";
    }
    return false;
}

bool rights(const std::string& device, std::string& why)
{
    const bool look = linux_paths.look_only;
    const int write_flags = look ? O_RDONLY : O_RDWR;
    if (!openable(device_file(device, "config"), write_flags, why) ||
        !openable(linux_paths.devmem, write_flags, why))
        return false;
    if (look)
        return true;
    return openable(device_file(device, "enable"), O_WRONLY, why) &&
           openable(device_file(device, "power/control"), O_WRONLY, why);
}

// Takes the device's lock in a folder of our own, made when missing, the
// lock folder itself too (as systemd makes /run/lock). Only looking: tests
// that the run could do so and that the lock is free, creating nothing.
// false, with why, when another program holds it or the folder is not safe.
bool lock_device(const std::string& device, std::string& why)
{
    const bool look = linux_paths.look_only;
    const std::string folder = lock_folder();
    struct stat info {};
    if (!make_folder(linux_paths.lockdir, look, why))
        return false;
    if (look && lstat(linux_paths.lockdir.c_str(), &info) != 0)
        return true;  // the run makes both folders, empty
    if (!make_folder(folder, look, why))
        return false;
    if (look && lstat(folder.c_str(), &info) != 0)
        return true;  // the run makes it, empty
    if (!folder_is_ours(folder, why))
        return false;
    const std::string path = lock_path(device);
    const int flags = O_NOFOLLOW | O_CLOEXEC | (look ? O_RDONLY : O_RDWR | O_CREAT);
    file_descriptor lock(open(path.c_str(), flags, 0644));
    if (lock.fd < 0) {
        if (look && errno == ENOENT)
            return true;
        why = "cannot open the lock file " + path + ": " +
              (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
        return false;
    }
    if (fstat(lock.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "the lock file " + path + " is not a regular file";
        return false;
    }
    if (flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            why = "cannot lock " + path + ": " + std::strerror(errno);
            return false;
        }
        // The kernel's lock list names the holder, so the user knows what to end.
        const std::string holder = lock_holder(path);
        why = device + " is in use by another running program (" + path + " is locked" +
              (holder.empty() ? "" : " by " + holder) + ")";
        return false;
    }
    if (look)
        return true;
    if (lock_fd >= 0)
        close(lock_fd);
    lock_fd = lock.release();
    return true;
}

// The CSR range the kernel gave register 0x10, checked: memory, assigned,
// at least 128 bytes, below 4 GB (a 64-bit BAR placed higher cannot be
// reached through a 32-bit linear address) and mappable. Compared so that
// no sum can wrap: a range near 2^64 is refused, not taken as low.
bool csr_range(const std::string& device, uint32_t& base, std::string& why)
{
    device_resource csrs;
    if (!read_device_resource(device, csr_resource_line, csrs, why))
        return false;
    const std::string what = "the CSR range " + hex_range(csrs.first, csrs.last) + " of " + device +
                             " (register 0x10, flags " + describe_flags(csrs.flags) + ")";
    if (!resource_assigned(csrs))
        why = what + " was not assigned by the kernel";
    else if ((csrs.flags & resource_memory) == 0)
        why = what + " is not memory";
    else if (csrs.last - csrs.first < csr_window_size - 1)
        why = what + " holds less than 128 bytes";
    else if (csrs.first > four_gb - csr_window_size)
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

// The three signals whose handler gives the claim back: held while a change
// and the note of its undo must go together.
struct claim_signals_held {
    sigset_t before;
    claim_signals_held()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~claim_signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    claim_signals_held(const claim_signals_held&) = delete;
    claim_signals_held& operator=(const claim_signals_held&) = delete;
};

bool read_config(const std::string& device, off_t offset, void* bytes, size_t length,
                 std::string& why)
{
    const std::string path = device_file(device, "config");
    file_descriptor config(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (config.fd < 0 || pread(config.fd, bytes, length, offset) != static_cast<ssize_t>(length)) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Enables the device through the kernel, which sets the memory bit of its
// Command register. The kernel counts enables and acts on the first only,
// so a bit cleared behind its back since then is set here, in the
// Command register's low byte alone (the Status half above it has bits
// that a write of ones would clear). Given back: the enable (a write of 0
// takes back the count we added) and then the Command register as it was
// found (its 16 bits alone, not the Status register above), since the
// kernel's disable leaves memory decoding on. The Command register's undo
// is noted before the enable, as the kernel's enable already changes it.
bool enable_device(const std::string& device, std::string& why)
{
    const std::string enable = device_file(device, "enable");
    const std::string path = device_file(device, "config");
    uint8_t found[2];
    if (!read_config(device, command_register, found, sizeof found, why) ||
        !register_undo(path, command_register, found, sizeof found, why))
        return false;
    {
        claim_signals_held held;
        if (!write_line_file(enable, "1", why))
            return false;
        if (!register_undo(enable, 0, "0", 1, why)) {
            std::string ignored;
            write_line_file(enable, "0", ignored);
            return false;
        }
    }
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

// Keeps runtime power management from suspending the device (and the port
// above it) for the run. The file's bytes as they were are noted to go
// back before "on" is written, so that a signal in between puts them back.
bool hold_power(const std::string& device, std::string& why)
{
    const std::string path = device_file(device, "power/control");
    std::string saved;
    if (!read_whole_text(path, saved, why))
        return false;
    if (saved == "on" || saved == "on\n")
        return true;
    return register_undo(path, 0, saved.data(), saved.size(), why) &&
           write_line_file(path, "on", why);
}

// Asks the kernel to map the device's expansion ROM once (write 1 to its
// "rom" file, read it, write 0), which assigns an unassigned ROM a range
// on kernels that can place it; the 0 goes back whatever happens.
bool ask_kernel_for_rom(const std::string& device, std::string& why)
{
    const std::string path = device_file(device, "rom");
    if (!register_undo(path, 0, "0", 1, why) || !write_line_file(path, "1", why))
        return false;
    read_rom_file_once(device);
    return write_line_file(path, "0", why);
}

// What the refusals after the first write share: every change made so far
// given back, the last first.
bridge_claim give_back(bridge_claim result)
{
    run_undos();
    forget_undos();
    return result;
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
    const rom_window_state rom = kernel_rom_window(name, out.window, why);
    if (rom == rom_window_state::refused)
        return bridge_claim::no_window;
    const std::string rescan = "a remove and rescan of " + bridge_above(name) + " may place it";
    if (linux_paths.look_only) {
        if (rom == rom_window_state::unplaced) {
            why += "; bring-up asks the kernel to assign one, and when the kernel cannot, " +
                   rescan;
            return bridge_claim::no_window;
        }
        return bridge_claim::ready;
    }

    // The first write. From here on a refusal gives back what was changed.
    static bool registered = false;
    if (!registered) {
        std::atexit(restore_at_exit);
        registered = true;
    }
    if (!hold_power(name, why))
        return give_back(bridge_claim::refused);
    if (rom == rom_window_state::unplaced) {
        std::string asked;
        if (!ask_kernel_for_rom(name, asked)) {
            why += "; the kernel cannot be asked to map it: " + asked;
            return give_back(bridge_claim::no_window);
        }
        switch (kernel_rom_window(name, out.window, why)) {
        case rom_window_state::usable:
            break;
        case rom_window_state::unplaced:
            why = "the kernel could not place the expansion ROM of " + name +
                  " when asked to map it; " + rescan + " (see the README first)";
            return give_back(bridge_claim::no_window);
        case rom_window_state::refused:
            return give_back(bridge_claim::no_window);
        }
    }
    if (!enable_device(name, why))
        return give_back(bridge_claim::refused);
    // Register 0x30 as found goes back at the end; bring-up writes it last.
    uint8_t rom_base[4];
    if (!read_config(name, rom_base_register, rom_base, sizeof rom_base, why) ||
        !register_undo(device_file(name, "config"), rom_base_register, rom_base, sizeof rom_base,
                       why) ||
        !guard_window(name, out.window, why))
        return give_back(bridge_claim::refused);
    return bridge_claim::ready;
}

void restore_linux_bridge()
{
    run_undos();
}

void release_linux_bridge()
{
    restore_linux_bridge();
    forget_undos();
    forget_window_guard();
    if (lock_fd >= 0)
        close(lock_fd);
    lock_fd = -1;
}
