// The PCI BIOS of the Linux host, through int 1Ah on a fake sysfs tree.
#include "platform/linux/host.h"
#include "platform/platform.h"
#include "tests/platform/linux_fake_tree.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t signature = 0x20494350;

register_block call_bios(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0,
                         uint32_t esi = 0, uint32_t edi = 0)
{
    register_block registers{eax, ebx, ecx, edx, esi, edi, 0};
    software_interrupt(0x1A, registers);
    return registers;
}

uint8_t ah(const register_block& registers)
{
    return static_cast<uint8_t>(registers.eax >> 8);
}

struct pci_sysfs : testing::Test {
    linux_fake_tree tree;
};

TEST_F(pci_sysfs, present_reports_mechanism_one_version_and_last_bus_of_domain_zero)
{
    tree.add_device("0000:00:0c.0", 0x5156, 0x4417);
    tree.add_device("0000:03:00.0", 0x8086, 0x1234);
    tree.add_device("0001:09:00.0", 0x8086, 0x1234);  // another domain: not on the BIOS's buses
    install_linux_host(tree.paths());
    register_block out = call_bios(0xB101, 0xFFFF0000, 0xABCDEF00, 0);
    EXPECT_EQ(out.carry, 0u);
    EXPECT_EQ(out.eax & 0xFFFF, 0x0001u);
    EXPECT_EQ(out.ebx, 0xFFFF0210u);  // BH 2, BL 16; the high half as it was
    EXPECT_EQ(out.ecx, 0xABCDEF03u);
    EXPECT_EQ(out.edx, signature);
}

TEST_F(pci_sysfs, present_with_no_devices_reports_bus_zero)
{
    install_linux_host(tree.paths());
    register_block out = call_bios(0xB101, 0, 0xFF);
    EXPECT_EQ(out.carry, 0u);
    EXPECT_EQ(out.ecx & 0xFF, 0u);
    EXPECT_EQ(out.edx, signature);
}

TEST_F(pci_sysfs, absent_without_the_sysfs_folder)
{
    linux_host_paths paths = tree.paths();
    paths.sysfs = tree.root.file("nowhere");
    install_linux_host(paths);
    register_block out = call_bios(0xB101);
    EXPECT_NE(out.carry, 0u);
    EXPECT_EQ(ah(out), 0x81);
    EXPECT_NE(out.edx, signature);
}

TEST_F(pci_sysfs, find_counts_matches_in_bus_device_function_order)
{
    // Made in a scrambled order; the directory order must not matter.
    tree.add_device("0000:02:00.0", 0x5156, 0x4417);
    tree.add_device("0000:00:1f.0", 0x8086, 0x4417);  // same device id, other vendor
    tree.add_device("0000:00:0c.1", 0x5156, 0x4417);
    tree.add_device("0000:00:03.0", 0x5156, 0x1111);  // same vendor, other device
    tree.add_device("0000:00:0c.0", 0x5156, 0x4417);
    tree.add_device("0001:00:01.0", 0x5156, 0x4417);  // other domain: never found
    tree.add_device("0000:01:00.0", 0x5156, 0x4417);
    std::remove((tree.sysfs() + "/0000:01:00.0/vendor").c_str());  // unreadable: skipped
    install_linux_host(tree.paths());

    struct case_row {
        uint16_t vendor;
        uint16_t device;
        uint16_t index;
        uint8_t code;
        uint32_t bx;
    };
    const case_row cases[] = {
        {0x5156, 0x4417, 0, 0x00, (0x00 << 8) | (12 << 3) | 0},
        {0x5156, 0x4417, 1, 0x00, (0x00 << 8) | (12 << 3) | 1},
        {0x5156, 0x4417, 2, 0x00, (0x02 << 8) | (0 << 3) | 0},
        {0x5156, 0x4417, 3, 0x86, 0},
        {0x5156, 0x1111, 0, 0x00, (0x00 << 8) | (3 << 3) | 0},
        {0x8086, 0x4417, 0, 0x00, (0x00 << 8) | (0x1f << 3) | 0},
        {0x1234, 0x5678, 0, 0x86, 0},
        {0xFFFF, 0x4417, 0, 0x83, 0},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << row.vendor << ":" << row.device << " #"
                                        << row.index);
        register_block out = call_bios(0xB102, 0, row.device, row.vendor, row.index);
        EXPECT_EQ(ah(out), row.code);
        EXPECT_EQ(out.carry != 0, row.code != 0);
        if (row.code == 0) {
            EXPECT_EQ(out.ebx & 0xFFFF, row.bx);
        }
    }
}

TEST_F(pci_sysfs, a_chosen_device_is_the_first_and_only_one_found)
{
    tree.add_device("0000:00:0c.0", 0x5156, 0x4417);
    tree.add_device("0000:02:00.0", 0x5156, 0x4417);
    tree.add_device("0000:03:00.0", 0x8086, 0x1234);
    linux_host_paths paths = tree.paths();

    paths.device = "0000:02:00.0";
    install_linux_host(paths);
    register_block first = call_bios(0xB102, 0, 0x4417, 0x5156, 0);
    EXPECT_EQ(ah(first), 0x00);
    EXPECT_EQ(first.ebx & 0xFFFF, (0x02u << 8) | (0 << 3) | 0);
    EXPECT_EQ(ah(call_bios(0xB102, 0, 0x4417, 0x5156, 1)), 0x86);

    // A chosen device that is no QV4417 hides every QV4417.
    paths.device = "0000:03:00.0";
    install_linux_host(paths);
    EXPECT_EQ(ah(call_bios(0xB102, 0, 0x4417, 0x5156, 0)), 0x86);
}

TEST_F(pci_sysfs, config_dwords_are_read_and_written_little_endian_at_the_register)
{
    tree.add_device("0000:00:0c.0", 0x5156, 0x4417, 0xFEBF1000);
    install_linux_host(tree.paths());
    const uint32_t bl = (12 << 3) | 0;

    register_block read = call_bios(0xB10A, bl, 0xDEADBEEF, 0, 0, 0x10);
    EXPECT_EQ(read.carry, 0u);
    EXPECT_EQ(ah(read), 0);
    EXPECT_EQ(read.ecx, 0xFEBF1000u);

    register_block id = call_bios(0xB10A, bl, 0, 0, 0, 0x00);
    EXPECT_EQ(id.ecx, 0x44175156u);

    register_block write = call_bios(0xB10D, bl, 0xB0000001, 0, 0, 0x30);
    EXPECT_EQ(write.carry, 0u);
    EXPECT_EQ(ah(write), 0);
    std::string config = read_file(tree.config("0000:00:0c.0"));
    ASSERT_EQ(config.size(), 256u);
    EXPECT_EQ(linux_fake_tree::word_at(config, 0x30), 0xB0000001u);
    EXPECT_EQ(linux_fake_tree::word_at(config, 0x2C), 0u);
    EXPECT_EQ(linux_fake_tree::word_at(config, 0x34), 0u);
}

TEST_F(pci_sysfs, config_access_on_a_bus_other_than_zero_uses_that_devices_file)
{
    tree.add_device("0000:00:0c.0", 0x5156, 0x4417, 0x11111111);
    tree.add_device("0000:05:1f.7", 0x5156, 0x4417, 0x22222222);
    install_linux_host(tree.paths());
    register_block read = call_bios(0xB10A, (0x05 << 8) | (0x1f << 3) | 7, 0, 0, 0, 0x10);
    EXPECT_EQ(read.carry, 0u);
    EXPECT_EQ(read.ecx, 0x22222222u);
}

TEST_F(pci_sysfs, refused_config_accesses_set_ah_87_and_carry)
{
    tree.add_device("0000:00:0c.0", 0x5156, 0x4417);
    tree.add_device("0000:00:0d.0", 0x5156, 0x4417);
    write_file(tree.config("0000:00:0d.0"), std::string(0x10, '\0'));  // ends before 0x10
    tree.add_device("0000:00:0e.0", 0x5156, 0x4417);
    std::remove(tree.config("0000:00:0e.0").c_str());
    mkdir(tree.config("0000:00:0e.0").c_str(), 0755);  // a folder in the file's place
    tree.add_device("0000:00:0f.0", 0x5156, 0x4417);
    std::remove(tree.config("0000:00:0f.0").c_str());
    ASSERT_EQ(symlink("/dev/full", tree.config("0000:00:0f.0").c_str()), 0);  // writes fail
    install_linux_host(tree.paths());

    struct case_row {
        const char* what;
        uint8_t function;  // AL
        uint8_t device;
        uint16_t reg;
    };
    const case_row cases[] = {
        {"read of a missing device", 0x0A, 0x14, 0x10},
        {"write of a missing device", 0x0D, 0x14, 0x30},
        {"read past the end of config", 0x0A, 0x0d, 0x10},
        {"read of a folder", 0x0A, 0x0e, 0x10},
        {"write of a folder", 0x0D, 0x0e, 0x30},
        {"write the kernel refuses", 0x0D, 0x0f, 0x30},
        {"unaligned register read", 0x0A, 0x0c, 0x11},
        {"unaligned register write", 0x0D, 0x0c, 0x32},
        {"register past the BIOS's 256 bytes", 0x0A, 0x0c, 0x100},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.what);
        register_block out =
            call_bios(0xB100u | row.function, uint32_t{row.device} << 3, 0x12345678, 0, 0, row.reg);
        EXPECT_EQ(ah(out), 0x87);
        EXPECT_NE(out.carry, 0u);
        EXPECT_EQ(out.ecx, 0x12345678u);
    }
    // A refused write leaves the config space as it was.
    EXPECT_EQ(linux_fake_tree::word_at(read_file(tree.config("0000:00:0c.0")), 0x30), 0u);
}

TEST_F(pci_sysfs, other_functions_are_not_supported)
{
    tree.add_device("0000:00:0c.0", 0x5156, 0x4417);
    install_linux_host(tree.paths());
    for (uint32_t function : {0x03u, 0x08u, 0x0Bu, 0x0Eu, 0xFFu}) {
        SCOPED_TRACE(function);
        register_block out = call_bios(0xB100 | function, 12 << 3, 0, 0, 0, 0x30);
        EXPECT_EQ(ah(out), 0x81);
        EXPECT_NE(out.carry, 0u);
    }
}

}  // namespace
