// Which physical ranges the resource list lets the Linux host map.
#include "platform/linux/iomem.h"

#include <gtest/gtest.h>

namespace {

// A PC's list as the kernel shows it to root: RAM and firmware regions, the
// root bus's apertures, a configuration area inside one, the bridge on bus
// 0 (0000:00:0c.0), a second one behind a PCI-to-PCI bridge with its
// driver bound (0000:01:00.0), and other devices.
const char* const pc_list =
    "00000000-00000fff : Reserved\n"
    "00001000-0009fbff : System RAM\n"
    "000a0000-000bffff : PCI Bus 0000:00\n"
    "000f0000-000fffff : Reserved\n"
    "  000f0000-000fffff : System ROM\n"
    "00100000-7ffdffff : System RAM\n"
    "  01000000-01ffffff : Kernel code\n"
    "7ffe0000-7fffffff : Reserved\n"
    "80000000-afffffff : PCI Bus 0000:00\n"
    "b0000000-bfffffff : PCI MMCONFIG 0000 [bus 00-ff]\n"
    "  b0000000-bfffffff : Reserved\n"
    "c0000000-febfffff : PCI Bus 0000:00\n"
    "  c0000000-c0ffffff : 0000:00:02.0\n"
    "  c1000000-c1ffffff : PCI Bus 0000:01\n"
    "    c1000000-c100007f : 0000:01:00.0\n"
    "      c1000000-c100007f : qv4417\n"
    "    c1010000-c101ffff : 0000:01:01.0\n"
    "  fe000000-fe00007f : 0000:00:0c.0\n"
    "  fe001000-fe001fff : 0000:00:03.0\n"
    "    fe001000-fe001fff : virtio-pci-modern\n"
    "fec00000-fec003ff : IOAPIC 0\n"
    "fee00000-fee00fff : Local APIC\n"
    "100000000-17fffffff : System RAM\n";

// A range of a resource list and what the check says of it.
struct range_row {
    const char* what;
    uint64_t first;
    uint64_t last;
    const char* why;  // nullptr: mappable
};

// Each row checked against list: refused with its reason, or allowed with
// the reason left as it was.
void expect_rows(const char* list, const std::vector<std::string>& own,
                 const std::vector<range_row>& rows)
{
    for (const range_row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string why = "untouched";
        const bool allowed = resource_list_allows(list, "/proc/iomem", row.first, row.last, own, why);
        EXPECT_EQ(allowed, row.why == nullptr);
        EXPECT_EQ(why, row.why ? row.why : "untouched");
    }
}

TEST(resource_list, maps_only_apertures_unclaimed_space_and_own_devices)
{
    const std::vector<std::string> own = {"0000:00:0c.0", "0000:01:00.0"};
    expect_rows(pc_list, own, {
        {"free aperture space", 0x90000000, 0x90ffffff, nullptr},
        {"free space high in an aperture", 0xe0000000, 0xe0ffffff, nullptr},
        {"space nobody lists", 0xff000000, 0xffffffff, nullptr},
        {"own BAR on bus 0", 0xfe000000, 0xfe00007f, nullptr},
        {"own BAR behind a bridge, driver bound", 0xc1000000, 0xc100007f, nullptr},
        {"System RAM", 0x00100000, 0x001fffff, "0x00100000-0x7ffdffff is System RAM"},
        {"the firmware's first page", 0x00000000, 0x00000fff,
         "0x00000000-0x00000fff is claimed by Reserved"},
        {"from the last byte of RAM", 0x0009fbff, 0x0009ffff,
         "0x00001000-0x0009fbff is System RAM"},
        {"up to the first byte of a claim", 0xafff0000, 0xb0000000,
         "0xb0000000-0xbfffffff is claimed by PCI MMCONFIG 0000 [bus 00-ff]"},
        {"the tail of RAM and Reserved", 0x7fff0000, 0x800fffff,
         "0x7ffe0000-0x7fffffff is claimed by Reserved"},
        {"configuration space area", 0xb0000000, 0xb0ffffff,
         "0xb0000000-0xbfffffff is claimed by PCI MMCONFIG 0000 [bus 00-ff]"},
        {"another device's BAR", 0xc0000000, 0xc0ffffff,
         "0xc0000000-0xc0ffffff is claimed by 0000:00:02.0"},
        {"another device behind the bridge", 0xc1010000, 0xc1010fff,
         "0xc1010000-0xc101ffff is claimed by 0000:01:01.0"},
        {"own BAR and a neighbour", 0xfe000000, 0xfe001fff,
         "0xfe001000-0xfe001fff is claimed by 0000:00:03.0"},
        {"a window over several devices", 0xf0000000, 0xfeffffff,
         "0xfe001000-0xfe001fff is claimed by 0000:00:03.0"},
        {"the interrupt controller", 0xfec00000, 0xfec00fff,
         "0xfec00000-0xfec003ff is claimed by IOAPIC 0"},
    });
}

TEST(resource_list, a_device_not_found_by_the_program_is_anothers)
{
    std::string why;
    EXPECT_FALSE(resource_list_allows(pc_list, "/proc/iomem", 0xfe000000, 0xfe00007f, {}, why));
    EXPECT_EQ(why, "0xfe000000-0xfe00007f is claimed by 0000:00:0c.0");
    // A driver's name alone does not make the device the program's own.
    EXPECT_FALSE(resource_list_allows(pc_list, "/proc/iomem", 0xc1000000, 0xc100007f, {"qv4417"}, why));
    EXPECT_EQ(why, "0xc1000000-0xc100007f is claimed by 0000:01:00.0");
}

// Firmware's memory map may reserve the whole PCI hole; the kernel then
// nests the bus apertures and the devices in that "Reserved". It holds the
// device's entry, so it does not refuse the device's own ranges; whatever
// else lies in it still does.
TEST(resource_list, an_entry_that_holds_the_devices_own_does_not_refuse_it)
{
    const char* const reserved_hole =
        "00000000-00000fff : Reserved\n"
        "00001000-7fffffff : System RAM\n"
        "80000000-febfffff : Reserved\n"
        "  80000000-febfffff : PCI Bus 0000:00\n"
        "    b0000000-b0ffffff : 0000:00:0c.0\n"
        "    c0000000-c000007f : 0000:00:0c.0\n"
        "    c0000100-c00001ff : 0000:00:02.0\n"
        "    b1000000-b10fffff : Reserved\n"
        "fec00000-fec003ff : IOAPIC 0\n";
    expect_rows(reserved_hole, {"0000:00:0c.0"}, {
        {"the window", 0xb0000000, 0xb0ffffff, nullptr},
        {"the CSRs' page", 0xc0000000, 0xc00000ff, nullptr},
        {"the CSRs and another device", 0xc0000000, 0xc0000fff,
         "0xc0000100-0xc00001ff is claimed by 0000:00:02.0"},
        {"the window and firmware's range in the bus", 0xb0000000, 0xbfffffff,
         "0xb1000000-0xb10fffff is claimed by Reserved"},
        {"space of the hole that holds no device of ours", 0x90000000, 0x90ffffff,
         "0x80000000-0xfebfffff is claimed by Reserved"},
    });
}

TEST(resource_list, lists_that_tell_nothing_refuse_everything)
{
    struct case_row {
        const char* what;
        const char* list;
        const char* why;
    };
    const case_row cases[] = {
        {"read without root", "00000000-00000000 : Reserved\n00000000-00000000 : System RAM\n"
                              "00000000-00000000 : PCI Bus 0000:00\n",
         "/proc/iomem shows no addresses (it needs root)"},
        {"empty", "", "/proc/iomem shows no addresses (it needs root)"},
        {"garbled line", "00000000-00000fff : Reserved\nc0000000 febfffff PCI\n",
         "/proc/iomem line 2 cannot be understood"},
        {"last before first", "c0000000-bfffffff : PCI Bus 0000:00\n",
         "/proc/iomem line 1 cannot be understood"},
        {"child without a parent", "00000000-00000fff : Reserved\n    c0000000-c0ffffff : x\n",
         "/proc/iomem line 2 cannot be understood"},
        // Under an own device nothing would be looked at, so a claim put
        // there by a wrong tree would go unseen.
        {"child outside its parent",
         "c0000000-febfffff : PCI Bus 0000:00\n  fe000000-fe00007f : 0000:00:0c.0\n"
         "    ff000000-ff00ffff : 0000:00:1f.6\n",
         "/proc/iomem line 3 (0xff000000-0xff00ffff) lies outside the entry it is under "
         "(0xfe000000-0xfe00007f); the list cannot be trusted"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.what);
        std::string why;
        EXPECT_FALSE(resource_list_allows(row.list, "/proc/iomem", 0xff000000, 0xffffffff,
                                          {"0000:00:0c.0"}, why));
        EXPECT_EQ(why, row.why);
    }
}

}  // namespace
