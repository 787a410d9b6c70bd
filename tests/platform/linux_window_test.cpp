// Where twk on the Linux host puts the bridge's expansion-ROM window (where
// the kernel put the expansion ROM, or nowhere), and what twk --probe says
// about it without writing anything, on resource lists laid out as real
// PCs show them.
#include "tests/platform/linux_fake_tree.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string bridge = "0000:00:0c.0";

// A PC with 24 GB: System RAM up to 0xBFFFFFFF, the root bus's aperture
// 0xC0001000-0xEEBFFFFF below the configuration area and the interrupt
// controllers, the rest of the RAM above 4 GB. children is what the kernel
// lists inside the aperture.
std::string pc_24gb(const std::string& children)
{
    return "00000000-00000fff : Reserved\n"
           "00001000-0009ffff : System RAM\n"
           "000a0000-000bffff : PCI Bus 0000:00\n"
           "000f0000-000fffff : System ROM\n"
           "00100000-bfffffff : System RAM\n"
           "  5c000000-5d1fffff : Kernel code\n"
           "c0001000-eebfffff : PCI Bus 0000:00\n" +
           children +
           "f0000000-f7ffffff : PCI MMCONFIG 0000 [bus 00-7f]\n"
           "  f0000000-f7ffffff : Reserved\n"
           "fec00000-fec003ff : IOAPIC 0\n"
           "fee00000-fee00fff : Local APIC\n"
           "100000000-63fffffff : System RAM\n";
}

// The aperture's devices: graphics, a disk behind a PCI-to-PCI bridge,
// the QV4417's CSRs and a USB controller.
const std::string graphics = "  d0000000-dfffffff : 0000:00:02.0\n";
const std::string disk =
    "  ee000000-ee0fffff : PCI Bus 0000:01\n"
    "    ee000000-ee003fff : 0000:01:00.0\n"
    "      ee000000-ee003fff : nvme\n";
const std::string bridge_csrs = "  ee100000-ee10007f : 0000:00:0c.0\n";
const std::string usb =
    "  ee101000-ee10ffff : 0000:00:14.0\n"
    "    ee101000-ee10ffff : xhci-hcd\n";
const std::string devices = graphics + disk + bridge_csrs + usb;

constexpr uint32_t csr_bar = 0xEE100000;

struct layout {
    const char* what;
    std::string iomem;
    uint32_t bar0;
    uint64_t rom_first;  // the kernel's expansion-ROM range, 16 MB unless rom_size says
    uint64_t rom_size;
    uint64_t rom_flags;
    uint32_t window;       // where bring-up maps it; 0 for nowhere
    const char* out_tail;  // the end of twk's output; nullptr: the prompt
    const char* err;       // what twk's standard error holds after "twk: "; "" for nothing
    const char* probe_says;  // a line of the probe's report
};

// The config file and every stretch of data in the memory stand-in, byte
// for byte (the holes read as zeros and stay holes unless written).
std::string snapshot(const linux_fake_tree& tree)
{
    std::string result = read_file(tree.config(bridge));
    int fd = open(tree.devmem().c_str(), O_RDONLY);
    if (fd < 0)
        return result;
    off_t at = 0;
    for (;;) {
        off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0)
            break;
        off_t hole = lseek(fd, data, SEEK_HOLE);
        std::string bytes(static_cast<size_t>(hole - data), '\0');
        EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), data), static_cast<ssize_t>(bytes.size()));
        result += "@" + std::to_string(data) + ":" + bytes;
        at = hole;
    }
    struct stat info;
    fstat(fd, &info);
    result += "size " + std::to_string(info.st_size);
    close(fd);
    return result;
}

uint32_t rom_register(const linux_fake_tree& tree)
{
    std::string config = read_file(tree.config(bridge));
    return config.size() >= 0x34 ? linux_fake_tree::word_at(config, 0x30) : 0xDEADDEAD;
}

program_result run(const linux_fake_tree& tree, const char* program,
                   std::vector<std::string> arguments, const std::string& input = "")
{
    program_run run;
    run.program = program;
    run.arguments = std::move(arguments);
    run.input = input;
    run.folder = tree.root.path();
    run.environment = tree.host_settings();
    return run_program(run);
}

std::string hex(const char* format, uint32_t value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The ROM line of the list for a range of the bridge's.
std::string rom_entry(uint64_t first, uint64_t size)
{
    char line[64];
    std::snprintf(line, sizeof line, "  %08llx-%08llx : 0000:00:0c.0\n",
                  static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(first + size - 1));
    return line;
}

constexpr uint64_t mb16 = 0x1000000;
constexpr uint64_t rom_flags = 0x46200;

TEST(linux_window, is_the_kernels_expansion_rom_range_checked_and_probed_without_a_write)
{
    const char* const no_window = "ouch ! unable to locate available memory for ROM\n";
    const char* const no_csrs = "ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n";
    const std::string high_rom = pc_24gb(devices) + "fb000000-fbffffff : PCI Bus 0000:00\n" +
                                 rom_entry(0xFB000000, mb16);
    const layout cases[] = {
        {"at 0xFB000000, where a real kernel put it", high_rom, csr_bar, 0xFB000000, mb16,
         rom_flags, 0xFB000000, nullptr, "",
         "window: 0xFB000000, the kernel's expansion-ROM range\n"},
        {"lower, in the aperture", pc_24gb(rom_entry(0xC1000000, mb16) + devices), csr_bar,
         0xC1000000, mb16, rom_flags, 0xC1000000, nullptr, "",
         "ROM resource (line 7): 0xc1000000-0xc1ffffff, flags 0x46200 (memory)\n"},
        {"a 64-bit prefetchable CSR BAR below 4 GB",
         pc_24gb(rom_entry(0xC1000000, mb16) + graphics + disk +
                 "  ee100f80-ee100fff : 0000:00:0c.0\n" + usb),
         0xEE100F8C, 0xC1000000, mb16, rom_flags, 0xC1000000, nullptr, "",
         "CSRs: can be mapped\n"},
        {"shown in the list as another device's",
         pc_24gb("  c1000000-c1ffffff : 0000:00:1f.3\n" + devices), csr_bar, 0xC1000000, mb16,
         rom_flags, 0, no_window,
         "IOMEM does not show 0xc1000000-0xc1ffffff as 0000:00:0c.0's\n",
         "window: IOMEM does not show 0xc1000000-0xc1ffffff as 0000:00:0c.0's\n"},
        {"smaller than the window", pc_24gb(rom_entry(0xC1000000, 0x800000) + devices), csr_bar,
         0xC1000000, 0x800000, rom_flags, 0, no_window,
         "the kernel's expansion-ROM range 0xc1000000-0xc17fffff of 0000:00:0c.0 holds less "
         "than 16 MB\n",
         "bring-up would stop with: ouch ! unable to locate available memory for ROM\n"},
        {"disabled by the kernel", pc_24gb(rom_entry(0xC1000000, mb16) + devices), csr_bar,
         0xC1000000, mb16, rom_flags | 0x10000000, 0, no_window,
         "the kernel has disabled the expansion ROM of 0000:00:0c.0 (flags 0x10046200 (memory, "
         "disabled))\n",
         "ROM resource (line 7): 0xc1000000-0xc1ffffff, flags 0x10046200 (memory, disabled)\n"},
        {"an I/O BAR", pc_24gb(rom_entry(0xC1000000, mb16) + devices), 0x0000E001, 0xC1000000,
         mb16, rom_flags, 0, no_csrs,
         "the CSR range 0x0000e000-0x0000e07f of 0000:00:0c.0 (register 0x10, flags 0x40100 "
         "(I/O)) is not memory\n",
         "CSRs: the CSR range 0x0000e000-0x0000e07f of 0000:00:0c.0 (register 0x10, flags "
         "0x40100 (I/O)) is not memory\n"},
        {"CSRs sharing a page with another device",
         pc_24gb(rom_entry(0xC1000000, mb16) + graphics + disk + bridge_csrs +
                 "  ee100080-ee1000ff : 0000:00:0d.0\n" + usb),
         csr_bar, 0xC1000000, mb16, rom_flags, 0, no_csrs,
         "cannot be mapped: 0xee100080-0xee1000ff is claimed by 0000:00:0d.0, in a page the "
         "mapping would share\n",
         "bring-up would stop with: ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n"},
        {"an entry nested outside its parent",
         pc_24gb(rom_entry(0xC1000000, mb16) + graphics + disk + bridge_csrs +
                 "    c1000000-c100ffff : 0000:00:1f.6\n" + usb),
         csr_bar, 0xC1000000, mb16, rom_flags, 0, no_csrs,
         "(0xc1000000-0xc100ffff) lies outside the entry it is under (0xee100000-0xee10007f); "
         "the list cannot be trusted\n",
         "bring-up would fail\n"},
    };
    for (const layout& row : cases) {
        SCOPED_TRACE(row.what);
        linux_fake_tree tree;
        tree.add_device("0000:00:02.0", 0x8086, 0x46a6, 0xD000000C);
        tree.add_device(bridge, 0x5156, 0x4417, row.bar0);
        tree.write_resources(bridge, row.bar0, row.rom_first, row.rom_first + row.rom_size - 1,
                             row.rom_flags);
        write_file(tree.iomem(), row.iomem);
        tree.size_memory(0xFC000000);
        if (row.window)
            tree.write_memory(row.window, std::string(0x400000, '\xFF'));
        auto named = [&tree](std::string text) {
            if (text.find("IOMEM") != std::string::npos)
                text.replace(text.find("IOMEM"), 5, tree.iomem());
            return text;
        };

        // The probe first: it reports and writes nothing.
        std::string before = snapshot(tree);
        program_result probe = run(tree, twk_path(), {"--probe"});
        EXPECT_EQ(snapshot(tree), before) << "the probe wrote";
        EXPECT_EQ(probe.status, row.window ? 0 : 1);
        EXPECT_EQ(probe.err, "");
        EXPECT_NE(probe.out.find(named(row.probe_says)), std::string::npos) << probe.out;
        if (row.window) {
            EXPECT_NE(probe.out.find(hex("register 0x30: would be written 0x%08X\n",
                                         row.window | 1)),
                      std::string::npos)
                << probe.out;
        }
        EXPECT_TRUE(ends_with(probe.out, row.window ? "bring-up would succeed\n"
                                                    : "bring-up would fail\n"))
            << probe.out;

        // ListBlocks passes the check of the window only with register 0x30
        // holding it, enable bit set.
        program_result twk = run(tree, twk_path(), {}, "ListBlocks\n");
        EXPECT_EQ(twk.status, row.window ? 0 : 1) << twk.out << twk.err;
        if (row.window) {
            EXPECT_NE(twk.out.find(hex("scanning region 0x%08X\r", row.window) +
                                   hex("Expansion ROM BAR mapped to physical memory at 0x%08X\n",
                                       row.window)),
                      std::string::npos)
                << twk.out;
            EXPECT_NE(twk.out.find(hex("Flash found at 0x%08x", row.window)), std::string::npos)
                << twk.out;
        }
        EXPECT_TRUE(ends_with(twk.out, row.out_tail ? row.out_tail : "TWK> ")) << twk.out;
        if (*row.err)
            EXPECT_NE(twk.err.find(named(row.err)), std::string::npos) << twk.err;
        else
            EXPECT_EQ(twk.err, "");
        // A refusal comes before register 0x30 is written, and a run gives
        // it back as it found it.
        EXPECT_EQ(rom_register(tree), 0u);
    }
}

}  // namespace
