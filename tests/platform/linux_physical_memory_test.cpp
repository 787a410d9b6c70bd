// The DPMI physical mappings of the Linux host, through int 31h, on a
// regular file standing in for physical memory.
#include "platform/linux/host.h"
#include "platform/platform.h"
#include "tests/platform/linux_fake_tree.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Memory of 1 MB; RAM at 0x1000-0x1fff, the bridge's BAR (once the program
// has found it) at 0x4000, another device's at 0x5000, and the rest of the
// aperture free.
const char* const small_list =
    "00000000-00000fff : Reserved\n"
    "00001000-00001fff : System RAM\n"
    "00002000-000fffff : PCI Bus 0000:00\n"
    "  00004000-0000407f : 0000:00:0c.0\n"
    "  00005000-00005fff : 0000:00:03.0\n";

struct mapped {
    bool ok;
    uint32_t linear;
    uint32_t ax;
};

mapped map_range(uint32_t physical, uint32_t size)
{
    register_block registers{0x0800, physical >> 16, physical & 0xFFFF, 0, size >> 16,
                             size & 0xFFFF, 0};
    software_interrupt(0x31, registers);
    return {registers.carry == 0, (registers.ebx & 0xFFFF) << 16 | (registers.ecx & 0xFFFF),
            registers.eax & 0xFFFF};
}

register_block unmap_range(uint32_t linear, uint32_t size)
{
    register_block registers{0x0801, linear >> 16, linear & 0xFFFF, 0, size >> 16, size & 0xFFFF,
                             0};
    software_interrupt(0x31, registers);
    return registers;
}

struct physical_memory : testing::Test {
    linux_fake_tree tree;

    void SetUp() override
    {
        write_file(tree.iomem(), small_list);
        tree.size_memory(0x100000);
        tree.add_device("0000:00:0c.0", 0x5156, 0x4417, 0x4000);
        install_linux_host(tree.paths());
    }

    void find_bridge()
    {
        register_block registers{0xB102, 0, 0x4417, 0x5156, 0, 0, 0};
        software_interrupt(0x1A, registers);
        ASSERT_EQ(registers.carry, 0u);
    }
};

TEST_F(physical_memory, words_go_through_a_shared_mapping_at_the_physical_offset)
{
    std::string before(8, '\0');
    linux_fake_tree::put_word(before, 4, 0xCAFEF00D);
    tree.write_memory(0x3010, before);

    mapped window = map_range(0x3010, 0x80);  // not on a page boundary
    ASSERT_TRUE(window.ok);
    EXPECT_EQ(window.linear & 0xFFF, 0x010u);  // keeps its place in the page
    EXPECT_EQ(read_linear_word(window.linear + 4), 0xCAFEF00Du);
    write_linear_word(window.linear, 0x12345678);
    write_linear_word(window.linear + 0x7C, 0x9ABCDEF0);
    std::string after = tree.read_memory(0x3010, 0x80);
    EXPECT_EQ(linux_fake_tree::word_at(after, 0), 0x12345678u);
    EXPECT_EQ(linux_fake_tree::word_at(after, 0x7C), 0x9ABCDEF0u);

    register_block freed = unmap_range(window.linear, 0x80);
    EXPECT_EQ(freed.carry, 0u);
}

TEST_F(physical_memory, mappings_get_their_own_linear_addresses_and_unmap_one_at_a_time)
{
    mapped a = map_range(0x2000, 0x1000);
    mapped b = map_range(0x2000, 0x1000);  // the same memory twice
    mapped c = map_range(0x10000, 0x20000);
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_NE(a.linear, 0u);
    EXPECT_EQ(std::set<uint32_t>({a.linear, b.linear, c.linear}).size(), 3u);

    write_linear_word(a.linear, 0x11111111);
    EXPECT_EQ(read_linear_word(b.linear), 0x11111111u);
    write_linear_word(c.linear + 0x1FFFC, 0x22222222);

    EXPECT_EQ(unmap_range(a.linear, 0x1000).carry, 0u);
    EXPECT_EQ(read_linear_word(b.linear), 0x11111111u);
    EXPECT_EQ(read_linear_word(c.linear + 0x1FFFC), 0x22222222u);

    register_block again = unmap_range(a.linear, 0x1000);
    EXPECT_NE(again.carry, 0u);
    EXPECT_EQ(again.eax & 0xFFFF, 0x8025u);
    register_block stranger = unmap_range(b.linear + 4, 0x1000);
    EXPECT_NE(stranger.carry, 0u);

    // A freed linear range is handed out again.
    mapped d = map_range(0x2000, 0x1000);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.linear, a.linear);
}

TEST_F(physical_memory, a_full_table_refuses_until_one_is_freed)
{
    std::vector<uint32_t> taken;
    for (;;) {
        mapped next = map_range(0x8000, 0x1000);
        if (!next.ok) {
            EXPECT_EQ(next.ax, 0x8016u);
            break;
        }
        taken.push_back(next.linear);
        ASSERT_LT(taken.size(), 1000u);
    }
    EXPECT_GE(taken.size(), 2u);
    EXPECT_EQ(unmap_range(taken.back(), 0x1000).carry, 0u);
    EXPECT_TRUE(map_range(0x8000, 0x1000).ok);
}

TEST_F(physical_memory, the_bridges_own_bar_is_mappable_once_the_program_has_found_it)
{
    testing::internal::CaptureStderr();
    mapped before = map_range(0x4000, 0x80);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(before.ok);
    EXPECT_EQ(said, "test: refusing to map 0x00004000-0x0000407f: 0x00004000-0x0000407f is claimed "
                    "by 0000:00:0c.0\n");

    find_bridge();
    EXPECT_TRUE(map_range(0x4000, 0x80).ok);
    // Another device stays out of reach.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(map_range(0x5000, 0x80).ok);
    testing::internal::GetCapturedStderr();

    // A fresh host has found nothing yet.
    install_linux_host(tree.paths());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(map_range(0x4000, 0x80).ok);
    testing::internal::GetCapturedStderr();
}

TEST_F(physical_memory, refusals_set_carry_and_say_why_in_one_line)
{
    struct case_row {
        const char* what;
        const char* iomem;   // nullptr: the small list; "" missing file
        const char* devmem;  // nullptr: the stand-in; else a path under the tree
        uint32_t physical;
        uint32_t size;
        uint32_t ax;
        const char* said;
    };
    const case_row cases[] = {
        {"RAM", nullptr, nullptr, 0x1800, 0x1000, 0x8021,
         "test: refusing to map 0x00001800-0x000027ff: 0x00001000-0x00001fff is System RAM\n"},
        {"another device", nullptr, nullptr, 0x5000, 0x80, 0x8021,
         "test: refusing to map 0x00005000-0x0000507f: 0x00005000-0x00005fff is claimed by "
         "0000:00:03.0\n"},
        {"list read without root", "00000000-00000000 : System RAM\n", nullptr, 0x8000, 0x80,
         0x8021, "test: refusing to map 0x00008000-0x0000807f: IOMEM shows no addresses (it "
                 "needs root)\n"},
        {"no list", "", nullptr, 0x8000, 0x80, 0x8021,
         "test: refusing to map 0x00008000-0x0000807f: cannot read IOMEM: No such file or "
         "directory\n"},
        {"past the end of the stand-in", nullptr, nullptr, 0xFF000, 0x2000, 0x8021,
         "test: refusing to map 0x000ff000-0x00100fff: beyond the end of DEVMEM\n"},
        {"no memory device", nullptr, "absent", 0x8000, 0x80, 0x8012,
         "test: cannot map 0x00008000-0x0000807f: DEVMEM: No such file or directory\n"},
        {"size zero", nullptr, nullptr, 0x8000, 0, 0x8021, ""},
        {"past 4 GB", nullptr, nullptr, 0xFFFFF000, 0x2000, 0x8021, ""},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.what);
        linux_host_paths paths = tree.paths();
        if (row.iomem && *row.iomem) {
            paths.iomem = tree.root.file("other-iomem");
            write_file(paths.iomem, row.iomem);
        } else if (row.iomem) {
            paths.iomem = tree.root.file("no-iomem");
        }
        if (row.devmem)
            paths.devmem = tree.root.file(row.devmem);
        install_linux_host(paths);

        std::string expected = row.said;
        for (auto [name, path] : {std::pair<std::string, std::string>{"IOMEM", paths.iomem},
                                  {"DEVMEM", paths.devmem}}) {
            size_t at = expected.find(name);
            if (at != std::string::npos)
                expected.replace(at, name.size(), path);
        }
        testing::internal::CaptureStderr();
        mapped result = map_range(row.physical, row.size);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.ax, row.ax);
        EXPECT_EQ(said, expected);
    }
}

TEST_F(physical_memory, pages_shared_with_another_device_refuse_the_mapping)
{
    // 0x5000-0x507f is mappable by itself once the page's other device is
    // out of the list; with it, the page that mmap would map reaches it.
    write_file(tree.iomem(), "00002000-000fffff : PCI Bus 0000:00\n"
                             "  00005000-0000507f : 0000:00:0c.0\n"
                             "  00005f80-00005fff : 0000:00:03.0\n");
    find_bridge();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(map_range(0x5000, 0x80).ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "test: refusing to map 0x00005000-0x0000507f: 0x00005f80-0x00005fff is claimed by "
              "0000:00:03.0, in a page the mapping would share\n");
    write_file(tree.iomem(), "00002000-000fffff : PCI Bus 0000:00\n"
                             "  00005000-0000507f : 0000:00:0c.0\n");
    EXPECT_TRUE(map_range(0x5000, 0x80).ok);
}

TEST_F(physical_memory, other_dpmi_functions_are_not_supported)
{
    register_block registers{0x0500, 0, 0, 0, 0, 0, 0};
    software_interrupt(0x31, registers);
    EXPECT_NE(registers.carry, 0u);
    EXPECT_EQ(registers.eax & 0xFFFF, 0x8001u);
}

using physical_memory_death = physical_memory;

TEST_F(physical_memory_death, a_host_that_only_looks_reads_but_never_writes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const death_test_scratch scratch;
    linux_host_paths paths = tree.paths();
    paths.look_only = true;
    install_linux_host(paths);
    std::string word(4, '\0');
    linux_fake_tree::put_word(word, 0, 0xCAFEF00D);
    tree.write_memory(0x3000, word);
    mapped window = map_range(0x3000, 0x80);
    ASSERT_TRUE(window.ok);
    EXPECT_EQ(read_linear_word(window.linear), 0xCAFEF00Du);
    EXPECT_DEATH(write_linear_word(window.linear, 0), "word write at linear address .* only looking");

    // No configuration write reaches the config file either.
    std::string config = read_file(tree.config("0000:00:0c.0"));
    register_block registers{0xB10D, 0x0060, 0xB0000001, 0, 0, 0x30, 0};
    testing::internal::CaptureStderr();
    software_interrupt(0x1A, registers);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "test: not writing configuration register 0x30: only looking\n");
    EXPECT_NE(registers.carry, 0u);
    EXPECT_EQ(read_file(tree.config("0000:00:0c.0")), config);
}

TEST_F(physical_memory_death, a_word_outside_every_mapping_ends_the_program)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const death_test_scratch scratch;
    mapped window = map_range(0x3000, 0x80);
    ASSERT_TRUE(window.ok);
    mapped odd = map_range(0x7000, 0x7E);  // its last word sticks out
    ASSERT_TRUE(odd.ok);
    mapped freed = map_range(0x6000, 0x80);
    ASSERT_TRUE(freed.ok);
    ASSERT_EQ(unmap_range(freed.linear, 0x80).carry, 0u);

    const uint32_t outside[] = {
        0,                    // nothing is mapped at zero
        window.linear - 4,    // just before
        window.linear + 0x80, // just after the asked-for size, though in the same page
        window.linear + 2,    // not aligned
        freed.linear,         // unmapped
        odd.linear + 0x7C,    // half inside
    };
    for (uint32_t linear : outside) {
        SCOPED_TRACE(linear);
        EXPECT_DEATH(read_linear_word(linear), "word read at linear address .* outside every mapping");
        EXPECT_DEATH(write_linear_word(linear, 0), "word write at linear address .* outside every mapping");
    }
}

}  // namespace
