// Where twk on the Linux host puts the bridge's expansion-ROM window, and
// what twk --probe says about it without writing anything, on resource
// lists laid out as real PCs show them.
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

// A smaller PC whose RAM ends at 2 GB: 0xB0000000 lies free in the aperture.
const std::string pc_2gb =
    "00000000-00000fff : Reserved\n"
    "00001000-7fffffff : System RAM\n"
    "80000000-febfffff : PCI Bus 0000:00\n"
    "  c0000000-c0ffffff : 0000:00:02.0\n"
    "  ee100000-ee10007f : 0000:00:0c.0\n"
    "fec00000-fec003ff : IOAPIC 0\n";

constexpr uint32_t csr_bar = 0xEE100000;
constexpr uint64_t memory_size = 0xF0000000;  // sparse: costs what is written

struct layout {
    const char* what;
    std::string iomem;
    uint32_t bar0;
    uint64_t rom_first;  // the kernel's expansion-ROM range; 0 for none
    uint32_t window;     // where bring-up maps it; 0 for nowhere
    int status;
    const char* out_tail;  // the end of twk's output; nullptr: the prompt
    const char* err;       // a line twk's standard error holds; "" for none at all
    uint32_t rom_register;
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
                   std::vector<std::string> arguments)
{
    program_run run;
    run.program = program;
    run.arguments = std::move(arguments);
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

TEST(linux_window, chosen_where_the_kernel_agrees_and_probed_without_a_write)
{
    const char* const stop_rom = "scanning region 0xB0000000\r"
                                 "ouch ! unable to allocate DPMI memory to map ROM\n";
    const char* const stop_csrs = "ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n";
    const layout cases[] = {
        {"24 GB, no ROM range from the kernel: the aperture's first free 16 MB", pc_24gb(devices),
         csr_bar, 0, 0xC1000000, 0, nullptr, "", 0xC1000001,
         "window: first candidate 0xC1000000: the kernel has given the expansion ROM no range; "
         "the lowest free 16 MB in an aperture of PCI Bus 0000:00\n"},
        {"24 GB, the kernel's ROM range",
         pc_24gb(graphics + "  e0000000-e0ffffff : 0000:00:0c.0\n" + disk + bridge_csrs + usb),
         csr_bar, 0xE0000000, 0xE0000000, 0, nullptr, "", 0xE0000001,
         "window: first candidate 0xE0000000: the kernel's expansion-ROM range for 0000:00:0c.0\n"},
        {"0xB0000000 free", pc_2gb, csr_bar, 0, 0xB0000000, 0, nullptr, "", 0xB0000001,
         "region 0xB0000000: free\n"},
        {"the bridge's own CSRs in the aperture's first free 16 MB",
         pc_24gb("  c1000000-c100007f : 0000:00:0c.0\n" + graphics + disk + usb), 0xC1000000, 0,
         0xC2000000, 0, nullptr, "", 0xC2000001,
         "window: first candidate 0xC2000000: the kernel has given the expansion ROM no range; "
         "the lowest free 16 MB in an aperture of PCI Bus 0000:00\n"},
        {"the kernel's ROM range claimed by another device",
         pc_24gb("  c1800000-c18fffff : 0000:00:1f.3\n" + devices), csr_bar, 0xC1000000,
         0xC2000000, 0, nullptr, "", 0xC2000001,
         "the kernel's expansion-ROM range 0xc1000000-0xc1ffffff is not free: "
         "0xc1800000-0xc18fffff is claimed by 0000:00:1f.3; "},
        {"the aperture entirely claimed",
         pc_24gb("  c0001000-dfffffff : 0000:00:02.0\n"
                 "  e0000000-ee0fffff : 0000:00:03.0\n" +
                 bridge_csrs + "  ee101000-eebfffff : 0000:00:14.0\n"),
         csr_bar, 0, 0, 1, "scanning region 0xEF000000\rouch ! unable to locate available memory for ROM\n",
         "twk: passing over region 0xEF000000: it lies outside every aperture of PCI Bus 0000:00\n",
         0, "region 0xB0000000: passed over: 0x00100000-0xbfffffff is System RAM\n"},
        {"a prefetchable BAR at the end of its page",
         pc_24gb(graphics + disk + "  ee100f80-ee100fff : 0000:00:0c.0\n" + usb), 0xEE100F88, 0,
         0xC1000000, 0, nullptr, "", 0xC1000001,
         "register 0x10: 0xEE100F88, a memory BAR: CSRs at 0xEE100F80-0xEE100FFF\n"},
        {"a 64-bit prefetchable BAR", pc_24gb(graphics + disk + "  ee100f80-ee100fff : 0000:00:0c.0\n" + usb),
         0xEE100F8C, 0, 0xC1000000, 0, nullptr, "", 0xC1000001, "CSRs: can be mapped\n"},
        {"an I/O BAR", pc_24gb(devices), 0x0000E001, 0, 0xC1000000, 1, stop_csrs,
         "twk: register 0x10 of the bridge holds 0x0000E001, an I/O BAR: its CSRs are not memory "
         "and cannot be mapped\n",
         0xC1000001, "CSRs: refused, register 0x10 is an I/O BAR: the CSRs are not memory\n"},
        {"CSRs sharing a page with another device",
         pc_24gb(graphics + disk + bridge_csrs + "  ee100080-ee1000ff : 0000:00:0d.0\n" + usb),
         csr_bar, 0, 0xC1000000, 1, stop_csrs,
         "twk: refusing to map 0xee100000-0xee10007f: 0xee100080-0xee1000ff is claimed by "
         "0000:00:0d.0, in a page the mapping would share\n",
         0xC1000001,
         "CSRs: the mapping would be refused: 0xee100080-0xee1000ff is claimed by 0000:00:0d.0, "
         "in a page the mapping would share\n"},
        {"an entry nested outside its parent",
         pc_24gb(graphics + disk + bridge_csrs + "    c1000000-c100ffff : 0000:00:1f.6\n" + usb),
         csr_bar, 0, 0, 1, stop_rom,
         "(0xc1000000-0xc100ffff) lies outside the entry it is under (0xee100000-0xee10007f); "
         "the list cannot be trusted\n",
         0, "window: first candidate 0xB0000000: the fixed address, since "},
    };
    for (const layout& row : cases) {
        SCOPED_TRACE(row.what);
        linux_fake_tree tree;
        tree.add_device("0000:00:02.0", 0x8086, 0x46a6, 0xD000000C);
        tree.add_device(bridge, 0x5156, 0x4417, row.bar0);
        tree.write_resources(bridge, row.bar0, row.rom_first, row.rom_first + 0xFFFFFF);
        write_file(tree.iomem(), row.iomem);
        tree.size_memory(memory_size);
        if (row.window)
            tree.write_memory(row.window, std::string(0x400000, '\xFF'));

        // The probe first: it reports and writes nothing.
        std::string before = snapshot(tree);
        program_result probe = run(tree, twk_path(), {"--probe"});
        EXPECT_EQ(snapshot(tree), before) << "the probe wrote";
        EXPECT_EQ(probe.status, row.status);
        EXPECT_EQ(probe.err, "");
        EXPECT_NE(probe.out.find(row.probe_says), std::string::npos) << probe.out;
        if (row.window) {
            EXPECT_NE(probe.out.find(hex("region 0x%08X: free\n", row.window) +
                                     hex("register 0x30: would be written 0x%08X\n",
                                         row.window | 1)),
                      std::string::npos)
                << probe.out;
        }
        EXPECT_TRUE(ends_with(probe.out, row.status == 0 ? "bring-up would succeed\n"
                                                         : "bring-up would fail\n"))
            << probe.out;

        program_result twk = run(tree, twk_path(), {});
        EXPECT_EQ(twk.status, row.status);
        if (row.window) {
            EXPECT_NE(twk.out.find(hex("scanning region 0x%08X\r", row.window) +
                                   hex("Expansion ROM BAR mapped to physical memory at 0x%08X\n",
                                       row.window)),
                      std::string::npos)
                << twk.out;
        }
        EXPECT_TRUE(ends_with(twk.out, row.out_tail ? row.out_tail : "TWK> ")) << twk.out;
        if (*row.err)
            EXPECT_NE(twk.err.find(row.err), std::string::npos) << twk.err;
        else
            EXPECT_EQ(twk.err, "");
        EXPECT_EQ(rom_register(tree), row.rom_register);
    }
}

TEST(linux_window, a_window_the_bridge_still_decodes_is_taken_again)
{
    // An earlier run left register 0x30 decoding the window, so the first
    // word there is the flash's, an image's entry instruction: the bridge's
    // own window, not another device.
    const uint32_t window = 0xE0000000;
    linux_fake_tree tree;
    tree.add_device(bridge, 0x5156, 0x4417, csr_bar);
    tree.write_resources(bridge, csr_bar, window, window + 0xFFFFFF);
    write_file(tree.iomem(),
               pc_24gb(graphics + "  e0000000-e0ffffff : 0000:00:0c.0\n" + disk + bridge_csrs + usb));
    tree.size_memory(memory_size);
    tree.write_memory(window, std::string(0x400000, '\xFF'));
    std::string config = read_file(tree.config(bridge));
    linux_fake_tree::put_word(config, 0x30, window | 1);
    write_file(tree.config(bridge), config);
    std::string entry(4, '\0');
    linux_fake_tree::put_word(entry, 0, 0xEA00000E);
    tree.write_memory(window, entry);

    std::string before = snapshot(tree);
    program_result probe = run(tree, twk_path(), {"--probe"});
    EXPECT_EQ(snapshot(tree), before);
    EXPECT_EQ(probe.status, 0);
    EXPECT_NE(probe.out.find("region 0xE0000000: free, the bridge already decodes it (an earlier "
                             "run left it so)\nregister 0x30: would be written 0xE0000001\n"),
              std::string::npos)
        << probe.out;

    program_result twk = run(tree, twk_path(), {});
    EXPECT_EQ(twk.status, 0);
    EXPECT_EQ(twk.err, "");
    EXPECT_NE(twk.out.find("scanning region 0xE0000000\r"
                           "Expansion ROM BAR mapped to physical memory at 0xE0000000\n"),
              std::string::npos)
        << twk.out;
    EXPECT_EQ(rom_register(tree), 0xE0000001u);

    // Not decoding (bit 0 clear), the same word is another device's.
    linux_fake_tree::put_word(config, 0x30, window);
    write_file(tree.config(bridge), config);
    twk = run(tree, twk_path(), {});
    EXPECT_EQ(twk.out.find("Expansion ROM BAR mapped to physical memory at 0xE0000000\n"),
              std::string::npos)
        << twk.out;
}

}  // namespace
