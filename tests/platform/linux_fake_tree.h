// A stand-in for what the Linux host reads: a PCI sysfs folder of device
// folders (vendor, device, config, resource, enable, rom, power/control), a
// regular file in place of physical memory, a resource list, a folder for
// lock files and the kernel's lockdown file, all in a temporary folder.
#pragma once

#include "platform/linux/host.h"
#include "platform/platform.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

struct linux_fake_tree {
    temp_folder root;

    std::string sysfs() const { return root.file("devices"); }
    std::string devmem() const { return root.file("mem"); }
    std::string iomem() const { return root.file("iomem"); }
    std::string lockdir() const { return root.file("lock"); }
    std::string lockdown() const { return root.file("lockdown"); }
    std::string device_file(const std::string& device, const std::string& file) const
    {
        return sysfs() + "/" + device + "/" + file;
    }
    std::string config(const std::string& device) const
    {
        return sysfs() + "/" + device + "/config";
    }

    linux_fake_tree()
    {
        mkdir(sysfs().c_str(), 0755);
        mkdir(lockdir().c_str(), 0755);
        write_file(lockdown(), "[none] integrity confidentiality\n");
        write_file(iomem(), "00000000-00000fff : Reserved\n");
        write_file(devmem(), "");
    }

    // The settings that point a built program's linux host at this tree.
    std::vector<std::pair<std::string, std::string>> host_settings() const
    {
        return {{"MLOX640_HOST", "linux"},
                {"MLOX640_SYSFS", sysfs()},
                {"MLOX640_DEVMEM", devmem()},
                {"MLOX640_IOMEM", iomem()},
                {"MLOX640_LOCKDIR", lockdir()},
                {"MLOX640_LOCKDOWN", lockdown()}};
    }

    linux_host_paths paths(const std::string& program = "test") const
    {
        linux_host_paths result;
        result.sysfs = sysfs();
        result.devmem = devmem();
        result.iomem = iomem();
        result.lockdir = lockdir();
        result.lockdown = lockdown();
        result.program = program;
        return result;
    }

    // A device folder "0000:BB:DD.F" with identifier files as the kernel
    // writes them, a 256-byte config space holding bar0 at 0x10, the
    // resource file for bar0 with no ROM range, the device disabled
    // ("enable" 0), an empty "rom" and runtime power control "auto".
    void add_device(const std::string& name, uint16_t vendor, uint16_t device, uint32_t bar0 = 0)
    {
        std::string folder = sysfs() + "/" + name;
        mkdir(folder.c_str(), 0755);
        char text[16];
        std::snprintf(text, sizeof text, "0x%04x\n", vendor);
        write_file(folder + "/vendor", text);
        std::snprintf(text, sizeof text, "0x%04x\n", device);
        write_file(folder + "/device", text);
        std::string config(256, '\0');
        put_word(config, 0, uint32_t{device} << 16 | vendor);
        put_word(config, 0x10, bar0);
        write_file(folder + "/config", config);
        write_resources(name, bar0, 0, 0);
        write_file(folder + "/enable", "0\n");
        write_file(folder + "/rom", "");
        mkdir((folder + "/power").c_str(), 0755);
        write_file(folder + "/power/control", "auto\n");
    }

    // The device's sysfs "resource" file as the kernel writes it: one line
    // "start end flags" per BAR, the expansion ROM on line 6, all zero where
    // nothing is assigned. rom_first == 0 leaves the ROM unassigned.
    void write_resources(const std::string& name, uint32_t bar0, uint64_t rom_first,
                         uint64_t rom_last, uint64_t rom_flags = 0x46200) const
    {
        std::string text;
        char line[64];
        for (int index = 0; index < 13; ++index) {
            uint64_t first = 0, last = 0, flags = 0;
            if (index == 0 && (bar0 & 1) == 0 && bar0 != 0) {
                first = bar0 & ~0xFu;
                last = first + 0x7F;
                flags = 0x40200;
            } else if (index == 0 && (bar0 & 1) != 0) {
                first = bar0 & ~0x3u;
                last = first + 0x7F;
                flags = 0x40100;
            } else if (index == 6 && (rom_first != 0 || rom_last != 0)) {
                first = rom_first;
                last = rom_last;
                flags = rom_flags;
            }
            std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n",
                          static_cast<unsigned long long>(first),
                          static_cast<unsigned long long>(last),
                          static_cast<unsigned long long>(flags));
            text += line;
        }
        write_file(sysfs() + "/" + name + "/resource", text);
    }

    // Replaces one line of the device's "resource" file.
    void set_resource_line(const std::string& name, int index, uint64_t first, uint64_t last,
                           uint64_t flags) const
    {
        std::string path = device_file(name, "resource");
        std::string text = read_file(path);
        size_t at = 0;
        for (int line = 0; line < index; ++line)
            at = text.find('\n', at) + 1;
        char line[64];
        std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx",
                      static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
                      static_cast<unsigned long long>(flags));
        text.replace(at, text.find('\n', at) - at, line);
        write_file(path, text);
    }

    // Physical memory of size bytes, sparse, so that high addresses cost
    // nothing until written.
    void size_memory(uint64_t size) const
    {
        EXPECT_EQ(truncate(devmem().c_str(), static_cast<off_t>(size)), 0);
    }

    void write_memory(uint64_t physical, const std::string& bytes) const
    {
        int fd = open(devmem().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(physical)),
                  static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    std::string read_memory(uint64_t physical, size_t count) const
    {
        std::string bytes(count, '\0');
        int fd = open(devmem().c_str(), O_RDONLY);
        if (fd >= 0) {
            ssize_t got = pread(fd, bytes.data(), count, static_cast<off_t>(physical));
            bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
            close(fd);
        }
        return bytes;
    }

    static void put_word(std::string& bytes, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    }

    static uint32_t word_at(const std::string& bytes, size_t at)
    {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
        return value;
    }
};

// The PC of the claim's and the guard's tests: the bridge at 0000:00:0c.0,
// its CSRs at 0xC0000000 and the kernel's ROM range at 0xB0000000, both the
// device's own in the resource list, and a board image in the window,
// image 3 ("first", block 1) of image_bytes bytes. The memory stand-in
// keeps what is written: bring-up's commands to the flash land in the
// window's first word, so block 0 stays erased.
namespace one_bridge_pc {

constexpr uint32_t rom_address = 0xB0000000;
constexpr uint32_t csr_base = 0xC0000000;
inline const std::string bridge = "0000:00:0c.0";

inline const char* const iomem_list =
    "00000000-00000fff : Reserved\n"
    "00001000-7fffffff : System RAM\n"
    "80000000-febfffff : PCI Bus 0000:00\n"
    "  b0000000-b0ffffff : 0000:00:0c.0\n"
    "  c0000000-c000007f : 0000:00:0c.0\n"
    "fec00000-fec003ff : IOAPIC 0\n";

inline void build(linux_fake_tree& tree, size_t image_bytes)
{
    tree.add_device(bridge, 0x5156, 0x4417, csr_base);
    tree.write_resources(bridge, csr_base, rom_address, rom_address + 0xFFFFFF);
    write_file(tree.iomem(), iomem_list);
    tree.size_memory(0xC2000000);
    std::vector<uint8_t> flash(0x400000, 0xFF);
    test_image image;
    image.number = 3;
    image.name = "first";
    image.mask = 0x0002;
    image.file = counting_bytes(image_bytes);
    put_image(flash, image);
    tree.write_memory(rom_address, std::string(flash.begin(), flash.end()));
}

}  // namespace one_bridge_pc

inline bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What a child process left: its exit status, or the signal that ended it,
// and its standard output.
struct child_result {
    int status = -1;
    int signal = 0;
    std::string out;
};

// How a child ends when its body returns: through exit, so that the
// give-back registered for the end of the run runs, or at once, without it
// (what the run changed is then left for the test to look at).
enum class child_end { through_exit, at_once };

// Runs body in a child process on the tree's Linux host (as twk), its
// standard output into a file of the tree; status 0 when body returns.
inline child_result in_child(const linux_fake_tree& tree, child_end end,
                             const std::function<void()>& body)
{
    const std::string out_path = tree.root.file("child.out");
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
        set_program_name("twk");
        install_linux_host(tree.paths("twk"));
        body();
        std::fflush(stdout);
        if (end == child_end::through_exit)
            std::exit(0);
        std::_Exit(0);
    }
    child_result result;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = read_file(out_path);
    return result;
}
