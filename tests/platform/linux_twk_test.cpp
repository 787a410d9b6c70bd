// twk, unchanged, on the Linux host: a fake PCI sysfs tree, a sparse file
// standing in for physical memory and a resource list, as a user runs it.
#include "tests/platform/linux_fake_tree.h"
#include "tests/support/console_text.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

namespace {

constexpr uint32_t rom_address = 0xB0000000;
constexpr uint32_t csr_base = 0xC0000000;

const char* const pc_list =
    "00000000-00000fff : Reserved\n"
    "00001000-7fffffff : System RAM\n"
    "80000000-febfffff : PCI Bus 0000:00\n"
    "  b0000000-b0ffffff : 0000:00:0c.0\n"
    "  c0000000-c000007f : 0000:00:0c.0\n"
    "  c0001000-c0001fff : 0000:00:02.0\n"
    "fec00000-fec003ff : IOAPIC 0\n";

const std::string& bring_up_lines = console_text::bring_up_lines;

constexpr uint32_t no_register = 0xDEADDEAD;

// A PC with the bridge on bus 0, slot 12, another device, and an erased
// flash in the window's place.
struct fake_pc {
    linux_fake_tree tree;
    const std::string bridge = "0000:00:0c.0";

    fake_pc()
    {
        tree.add_device("0000:00:02.0", 0x8086, 0x1234, 0xC0001000);
        tree.add_device(bridge, 0x5156, 0x4417, csr_base);
        tree.write_resources(bridge, csr_base, rom_address, rom_address + 0xFFFFFF);
        write_file(tree.iomem(), pc_list);
        // The window and the CSRs lie far into the file; sparse, it costs
        // only the erased flash that is written.
        tree.size_memory(0xC2000000);
        tree.write_memory(rom_address, std::string(0x400000, '\xFF'));
    }

    program_result run_twk(const std::string& input)
    {
        program_run run;
        run.program = twk_path();
        run.input = input;
        run.folder = tree.root.path();
        run.environment = tree.host_settings();
        return run_program(run);
    }

    // The bridge's expansion-ROM base register as its config file holds it;
    // no_register when the file has none.
    uint32_t rom_register() const
    {
        int fd = open(tree.config(bridge).c_str(), O_RDONLY);
        if (fd < 0)
            return no_register;
        std::string bytes(4, '\0');
        ssize_t got = pread(fd, bytes.data(), 4, 0x30);
        close(fd);
        return got == 4 ? linux_fake_tree::word_at(bytes, 0) : no_register;
    }
};

struct linux_twk : testing::Test, fake_pc {};

TEST_F(linux_twk, brings_up_the_bridge_maps_the_window_and_reaches_the_prompt)
{
    // ListBlocks passes the check of the window only with register 0x30
    // holding it, enable bit set; the end gives the register back.
    program_result result = run_twk("ListBlocks\n");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(bring_up_lines), std::string::npos) << result.out;
    EXPECT_TRUE(ends_with(result.out, "TWK> ")) << result.out;
    EXPECT_EQ(rom_register(), 0u);
}

TEST_F(linux_twk, lists_an_image_read_through_the_mapped_window)
{
    std::vector<uint8_t> flash(0x400000, 0xFF);
    test_image image;
    image.number = 7;
    image.name = "onlinux";
    image.mask = 0x0004;  // block 2
    image.file = counting_bytes(1000);
    put_image(flash, image);
    tree.write_memory(rom_address, std::string(flash.begin(), flash.end()));

    program_result result = run_twk("List\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("onlinux"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
}

TEST_F(linux_twk, failures_of_the_host_give_the_bring_up_messages)
{
    struct case_row {
        const char* what;
        std::function<void(fake_pc&)> arrange;
        const char* out_tail;
        int status;
        std::string err;  // "IOMEM", "SYSFS" and "CONFIG" stand for their paths
        uint32_t rom_register;  // the bridge's register 0x30 afterwards
    };
    const case_row cases[] = {
        {"a list read without root",
         [](fake_pc& t) {
             write_file(t.tree.iomem(), "00000000-00000000 : Reserved\n"
                                        "00000000-00000000 : System RAM\n");
         },
         "ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n", 1,
         "twk: the CSR range 0xc0000000-0xc000007f of 0000:00:0c.0 (register 0x10, flags 0x40200 "
         "(memory)) cannot be mapped: IOMEM shows no addresses (it needs root)\n",
         0},
        {"CSRs claimed by another device",
         [](fake_pc& t) {
             std::string list = pc_list;
             const std::string csrs = "c0000000-c000007f : 0000:00:0c.0";
             list.replace(list.find(csrs), csrs.size(), "c0000000-c000007f : 0000:00:02.1");
             write_file(t.tree.iomem(), list);
         },
         "ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n", 1,
         "twk: the CSR range 0xc0000000-0xc000007f of 0000:00:0c.0 (register 0x10, flags 0x40200 "
         "(memory)) cannot be mapped: 0xc0000000-0xc000007f is claimed by 0000:00:02.1\n",
         0},
        {"config space the kernel will not read",
         [](fake_pc& t) { write_file(t.tree.config(t.bridge), std::string(0x10, '\0')); },
         "Searching for Quorvex QV4417 device\rUnable to access bus 0, slot 12, reg 16\n", 1,
         "twk: the PCI BIOS refused an access to the bridge's configuration register 16\n", no_register},
        {"config space the kernel will not write",
         [](fake_pc& t) {
             std::remove(t.tree.config(t.bridge).c_str());
             EXPECT_EQ(symlink("/dev/full", t.tree.config(t.bridge).c_str()), 0);
         },
         "ouch ! unable to allocate DPMI memory to map ROM\n", 1,
         "twk: cannot write the Command register in CONFIG: No space left on device\n", 0},
        {"no PCI sysfs",
         [](fake_pc& t) { std::filesystem::remove_all(t.tree.sysfs()); },
         "\nouch ! PCI BIOS not detected !\n", 1, "twk: no PCI BIOS detected\n", no_register},
        {"no bridge",
         [](fake_pc& t) { std::filesystem::remove_all(t.tree.sysfs() + "/" + t.bridge); },
         "unable to locate any Quorvex QV4417 devices\n", 1,
         "twk: no QV4417 bridge found; no device 5156:4417 in SYSFS; 'lspci -d 5156:4417' shows "
         "whether the kernel sees the card (is it fitted, and the PC's slot powered?); "
         "MLOX640_DEVICE=0000:BB:DD.F chooses one of several" + std::string(geteuid() == 0 ? "" : "; not running as root, which a real board needs") + "\n",
         no_register},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.what);
        fake_pc fresh;
        row.arrange(fresh);
        program_result result = fresh.run_twk("");
        std::string err = row.err;
        if (err.find("IOMEM") != std::string::npos)
            err.replace(err.find("IOMEM"), 5, fresh.tree.iomem());
        if (err.find("SYSFS") != std::string::npos)
            err.replace(err.find("SYSFS"), 5, fresh.tree.sysfs());
        if (err.find("CONFIG") != std::string::npos)
            err.replace(err.find("CONFIG"), 6, fresh.tree.config(fresh.bridge));
        EXPECT_TRUE(ends_with(result.out, row.out_tail)) << result.out;
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(fresh.rom_register(), row.rom_register);
        // A refusal after the first write (the Command register that cannot
        // be written comes after enable and the power control) gives both
        // back.
        const std::string enable = fresh.tree.device_file(fresh.bridge, "enable");
        if (file_exists(enable)) {
            EXPECT_EQ(read_file(enable).substr(0, 1), "0");
            EXPECT_EQ(read_file(fresh.tree.device_file(fresh.bridge, "power/control")), "auto\n");
        }
    }
}

}  // namespace
