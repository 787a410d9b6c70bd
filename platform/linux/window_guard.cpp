/*
 * Watches that the expansion-ROM window set up on a PCI device stays as it was left. guard_window
 * must come first: it opens the device's config file for the rest of the run and records that
 * file's device and inode numbers along with the kernel's expansion-ROM resource line.
 * linux_window_holds then rereads the ROM base and Command registers through that descriptor,
 * checks that the path still names the same file, and compares the resource line, describing in
 * what the first change it finds. forget_window_guard closes the descriptor and clears the shared
 * state, after which nothing is guarded.
 */
#include "platform/linux/window_guard.h"

#include "platform/hardware_facts.h"
#include "platform/linux/device_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one guarded window; config at -1 means no guard is set.
struct guarded_window {
    std::string device;
    uint32_t window = 0;
    int config = -1;     // the config file, open for the run
    dev_t config_device = 0;
    ino_t config_inode = 0;  // a device removed and found again has new files
    std::string rom_line;
};

guarded_window guarded;

// The value is zero-padded to digits hex digits after "0x", e.g. hex(0xB0000001, 8) gives
// "0xb0000001".
std::string hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
    return text;
}

}  // namespace

bool guard_window(const std::string& device, uint32_t window, std::string& why)
{
    // Any earlier guard is closed first; each failure path below clears again, so a half-set guard
    // never leaves config open.
    forget_window_guard();
    const std::string path = device_file(device, "config");
    struct stat info {};
    guarded.config = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (guarded.config < 0 || fstat(guarded.config, &info) != 0) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        forget_window_guard();
        return false;
    }
    if (!read_resource_line(device, rom_resource_line, guarded.rom_line, why)) {
        forget_window_guard();
        return false;
    }
    guarded.device = device;
    guarded.window = window;
    guarded.config_device = info.st_dev;
    guarded.config_inode = info.st_ino;
    return true;
}

bool linux_window_holds(std::string& what)
{
    // With no guard set there is nothing to compare, so the window counts as held.
    if (guarded.config < 0)
        return true;
    const std::string removed = "the device " + guarded.device + " was removed";
    uint8_t bytes[4];
    // A short read through the open descriptor is reported as the device having been removed.
    if (pread(guarded.config, bytes, sizeof bytes, rom_base_register) != 4) {
        what = removed;
        return false;
    }
    const uint32_t rom_base = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                              uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    if (pread(guarded.config, bytes, 2, command_register) != 2) {
        what = removed;
        return false;
    }
    const uint32_t command = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8;
    struct stat info {};
    // The path is stat'ed afresh, not the descriptor, so a device that came back under the same
    // name shows different device or inode numbers.
    if (stat(device_file(guarded.device, "config").c_str(), &info) != 0) {
        what = removed;
        return false;
    }
    if (info.st_dev != guarded.config_device || info.st_ino != guarded.config_inode) {
        what = "the device " + guarded.device + " was removed and added again";
        return false;
    }
    const std::string window = "the window at " + hex(guarded.window, 8);
    // Equal to the bare window address means only the enable bit was cleared; any other difference
    // counts as a move.
    if (rom_base == guarded.window) {
        what = window + " was switched off by another program (register 0x30 now " +
               hex(rom_base, 8) + ")";
        return false;
    }
    if (rom_base != (guarded.window | rom_decode_enable)) {
        what = window + " was moved by another program (register 0x30 now " + hex(rom_base, 8) +
               ")";
        return false;
    }
    if ((command & command_memory) == 0) {
        what = "memory decoding of " + guarded.device +
               " was switched off by another program (Command register now " + hex(command, 4) +
               ")";
        return false;
    }
    std::string line, why;
    // A resource line that can no longer be read is also reported as removal.
    if (!read_resource_line(guarded.device, rom_resource_line, line, why)) {
        what = removed;
        return false;
    }
    if (line != guarded.rom_line) {
        what = "the kernel changed the expansion-ROM range of " + guarded.device +
               " (line 7 of its resource now " + line + ")";
        return false;
    }
    return true;
}

void forget_window_guard()
{
    if (guarded.config >= 0)
        close(guarded.config);
    guarded = guarded_window{};
}
