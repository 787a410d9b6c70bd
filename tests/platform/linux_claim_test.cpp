// What bring-up checks and changes on a Linux PC before it touches the
// bridge: each refusal leaves the device's files as they were, and a run
// enables the device, keeps it powered and puts the power control back on
// every way out, a window the kernel withdraws included.
#include "tests/platform/linux_fake_tree.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/run_program.h"

#include "board/bring_up.h"
#include "board/flash.h"
#include "board/flash_signals.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace {

// The name the kernel gives this process (its comm, 15 characters at most).
std::string this_program_name()
{
    // The first line of /proc/self/comm, without its newline.
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

using one_bridge_pc::bridge;
using one_bridge_pc::csr_base;
using one_bridge_pc::rom_address;

// The one-bridge PC, its image 600 bytes, and what the claim's tests look at.
struct fake_pc {
    linux_fake_tree tree;
    // The descriptor of a lock the test itself holds, or -1; the destructor closes it, which
    // releases the flock.
    int held_lock = -1;

    fake_pc() { one_bridge_pc::build(tree, 600); }
    ~fake_pc()
    {
        if (held_lock >= 0)
            close(held_lock);
    }

    // Reads one file of the bridge's sysfs folder in the tree.
    std::string file(const std::string& name) const { return read_file(tree.device_file(bridge, name)); }

    // What no refusal may change, byte for byte.
    std::string device_state() const
    {
        // The three files are joined with "|" so that a change to any of them shows; the config
        // file comes first, which lets 944 cut it out.
        return file("config") + "|" + file("enable") + "|" + file("power/control");
    }

    // Runs the program in the tree's root folder with the tree's host settings, and the extra
    // settings appended after them.
    program_result run(const char* program, std::vector<std::string> arguments,
                       std::vector<std::pair<std::string, std::string>> extra = {},
                       const std::string& input = "")
    {
        program_run run;
        run.program = program;
        run.arguments = std::move(arguments);
        run.input = input;
        run.folder = tree.root.path();
        run.environment = tree.host_settings();
        for (auto& setting : extra)
            run.environment.push_back(setting);
        return run_program(run);
    }
};

uint32_t config_word(const std::string& config, size_t at)
{
    return linux_fake_tree::word_at(config, at);
}

TEST(linux_claim, refusals_come_before_any_write_and_say_why)
{
    // The last line of twk's standard output when bring-up stops at that step.
    const char* const no_rom = "ouch ! unable to allocate DPMI memory to map ROM\n";
    const char* const no_window = "ouch ! unable to locate available memory for ROM\n";
    const char* const no_csrs = "ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n";
    struct case_row {
        const char* what;
        std::function<void(fake_pc&)> arrange;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* out_tail;  // nullptr: the program stops before its banner
        const char* reason;    // on twk's standard error and in the probe's report
        const char* rom_file;  // the "rom" file afterwards: "0" when the kernel was asked
    };
    const case_row cases[] = {
        {"a kernel driver bound",
         [](fake_pc& pc) {
             // A driver link in the device folder makes the bridge look bound.
             EXPECT_EQ(symlink("../../../bus/pci/drivers/qv_uio",
                               pc.tree.device_file(bridge, "driver").c_str()),
                       0);
         },
         {}, no_rom,
         "0000:00:0c.0 is bound to the kernel driver qv_uio, which owns it; unbind it first", ""},
        {"kernel lockdown",
         [](fake_pc& pc) { write_file(pc.tree.lockdown(), "none [integrity] confidentiality\n"); },
         {}, no_rom,
         "the kernel is locked down (integrity, in LOCKDOWN): it blocks /dev/mem and PCI "
         "configuration writes",
         ""},
        {"no ROM range, even when the kernel is asked",
         [](fake_pc& pc) { pc.tree.write_resources(bridge, csr_base, 0, 0); }, {}, no_window,
         // The probe cannot ask; it names the same way out as the run.
         "a remove and rescan of the device itself, on the root bus (echo 1 > "
         "/sys/bus/pci/devices/0000:00:0c.0/remove; echo 1 > /sys/bus/pci/rescan) may place it",
         "0"},
        {"the ROM range unset",
         [](fake_pc& pc) { pc.tree.set_resource_line(bridge, 6, 0, 0xFFFFFF, 0x20046200); }, {},
         no_window, "a remove and rescan of the device itself, on the root bus (echo 1 > "
         "/sys/bus/pci/devices/0000:00:0c.0/remove; echo 1 > /sys/bus/pci/rescan) may place it", "0"},
        {"a second program on the device",
         [](fake_pc& pc) {
             mkdir((pc.tree.lockdir() + "/mlox640").c_str(), 0755);
             // The test takes the exclusive lock first; with LOCK_NB, a failure shows at once
             // instead of waiting.
             pc.held_lock = open((pc.tree.lockdir() + "/mlox640/0000:00:0c.0.lock").c_str(),
                                 O_RDWR | O_CREAT, 0644);
             EXPECT_EQ(flock(pc.held_lock, LOCK_EX | LOCK_NB), 0);
         },
         {}, no_rom,
         "0000:00:0c.0 is in use by another running program (LOCKDIR/mlox640/0000:00:0c.0.lock "
         "is locked by HOLDER)",
         ""},
        {"a 64-bit CSR BAR above 4 GB",
         [](fake_pc& pc) {
             std::string config = pc.file("config");
             // 0xC in register 0x10 marks a prefetchable 64-bit memory BAR, and 0x40 in register
             // 0x14 puts its upper half at 0x40, so the CSRs lie at 0x40_0000_0000. The resource
             // line is set to match.
             linux_fake_tree::put_word(config, 0x10, 0x0000000C);
             linux_fake_tree::put_word(config, 0x14, 0x00000040);
             write_file(pc.tree.config(bridge), config);
             pc.tree.set_resource_line(bridge, 0, 0x4000000000, 0x400000007F, 0x140204);
         },
         {}, no_csrs,
         "the CSR range 0x4000000000-0x400000007f of 0000:00:0c.0 (register 0x10, flags "
         "0x140204 (memory)) lies above 4 GB and cannot be mapped",
         ""},
        {"a lock folder others can write",
         [](fake_pc& pc) {
             const std::string folder = pc.tree.lockdir() + "/mlox640";
             mkdir(folder.c_str(), 0755);
             // The chmod comes after mkdir because the umask can clear the group and other write
             // bits at creation.
             chmod(folder.c_str(), 0777);
         },
         {}, no_rom, "others can write the lock folder LOCKDIR/mlox640; remove it", ""},
        {"a lock folder of another user",
         [](fake_pc& pc) {
             const std::string folder = pc.tree.lockdir() + "/mlox640";
             mkdir(folder.c_str(), 0755);
             // Giving the folder to user 65534 needs privilege, which is why this EXPECT checks
             // that the chown succeeded.
             EXPECT_EQ(chown(folder.c_str(), 65534, 65534), 0);
         },
         {}, no_rom, "the lock folder LOCKDIR/mlox640 belongs to user 65534", ""},
        {"a lock file that is a link",
         [](fake_pc& pc) {
             const std::string folder = pc.tree.lockdir() + "/mlox640";
             mkdir(folder.c_str(), 0755);
             EXPECT_EQ(symlink("/dev/null", (folder + "/0000:00:0c.0.lock").c_str()), 0);
         },
         {}, no_rom,
         "cannot open the lock file LOCKDIR/mlox640/0000:00:0c.0.lock: it is a symbolic link", ""},
        // Sums near 2^64 wrap; a range there is not below 4 GB.
        {"a ROM range at the top of the 64-bit space",
         [](fake_pc& pc) {
             // Adding to these values near 2^64 wraps around, which is the case this row covers.
             pc.tree.set_resource_line(bridge, 6, 0xffffffffff000000, 0xffffffffffffffff, 0x46200);
         },
         {}, no_window,
         "the kernel's expansion-ROM range 0xffffffffff000000-0xffffffffffffffff of 0000:00:0c.0 "
         "lies above 4 GB",
         ""},
        {"a CSR range at the top of the 64-bit space",
         [](fake_pc& pc) {
             pc.tree.set_resource_line(bridge, 0, 0xffffffffffffff80, 0xffffffffffffffff, 0x40200);
         },
         {}, no_csrs, "0xffffffffffffff80-0xffffffffffffffff of 0000:00:0c.0 (register 0x10, "
         "flags 0x40200 (memory)) lies above 4 GB", ""},
        {"MLOX640_DEVICE naming a missing device", [](fake_pc&) {},
         {{"MLOX640_DEVICE", "0000:03:00.0"}}, nullptr,
         "MLOX640_DEVICE: no device 0000:03:00.0 in SYSFS", ""},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.what);
        // Each row gets a freshly built tree.
        fake_pc pc;
        row.arrange(pc);
        std::string reason = row.reason;
        // The test itself holds the lock of the second-program row.
        const std::string holder = "PID " + std::to_string(getpid()) + " (" + this_program_name() + ")";
        // Each placeholder in the reason is replaced once, at its first occurrence, by the tree's
        // actual path or by the holder.
        for (auto [name, path] : {std::pair<std::string, std::string>{"LOCKDOWN", pc.tree.lockdown()},
                                  {"LOCKDIR", pc.tree.lockdir()},
                                  {"SYSFS", pc.tree.sysfs()},
                                  {"HOLDER", holder}})
            if (reason.find(name) != std::string::npos)
                reason.replace(reason.find(name), name.size(), path);
        const std::string before = pc.device_state();

        // The probe must fail with the reason, leave the device files untouched and never ask the
        // kernel, so its "rom" file stays empty.
        program_result probe = pc.run(twk_path(), {"--probe"}, row.settings);
        EXPECT_EQ(probe.status, 1);
        EXPECT_EQ(pc.device_state(), before) << "the probe wrote";
        EXPECT_EQ(pc.file("rom"), "") << "the probe asked the kernel";
        EXPECT_NE((probe.out + probe.err).find(reason), std::string::npos)
            << probe.out << probe.err;

        // A run of twk must also fail before writing anything. "rom" holds "0" only in the rows
        // where the run asked the kernel to place the range.
        program_result twk = pc.run(twk_path(), {}, row.settings);
        EXPECT_EQ(twk.status, 1);
        EXPECT_EQ(pc.device_state(), before) << "twk wrote";
        EXPECT_EQ(pc.file("rom"), row.rom_file);
        EXPECT_NE(twk.err.find(reason), std::string::npos) << twk.err;
        EXPECT_EQ(twk.err.rfind("twk: ", 0), 0u) << twk.err;
        // When a banner is expected, standard output must end with that row's line.
        if (row.out_tail) {
            EXPECT_TRUE(twk.out.size() >= std::string(row.out_tail).size() &&
                        twk.out.compare(twk.out.size() - std::string(row.out_tail).size(),
                                        std::string::npos, row.out_tail) == 0)
                << twk.out;
        } else {
            EXPECT_EQ(twk.out, "");
        }
    }
}

TEST(linux_claim, a_run_gives_back_what_it_changed)
{
    fake_pc pc;
    std::string config = pc.file("config");
    // The Command word 0x00100100 has memory decoding (bit 1) off, and register 0x30 holds the ROM
    // base with its enable bit clear.
    linux_fake_tree::put_word(config, 0x04, 0x00100100);
    linux_fake_tree::put_word(config, 0x30, 0xB0000000);
    write_file(pc.tree.config(bridge), config);
    // List passes the check of the window only while register 0x30 holds
    // it with its enable bit and the Command register decodes memory.
    program_result twk = pc.run(twk_path(), {}, {}, "List\n");
    EXPECT_EQ(twk.status, 0) << twk.out << twk.err;
    EXPECT_EQ(twk.err, "");
    EXPECT_NE(twk.out.find("first"), std::string::npos) << twk.out;
    // After a successful run, enable is back to 0, power control is back to auto and every config
    // byte is as before.
    EXPECT_EQ(pc.file("enable"), "0");
    EXPECT_EQ(pc.file("power/control"), "auto\n");
    EXPECT_EQ(pc.file("config"), config);

    // Already on: left as it is.
    write_file(pc.tree.device_file(bridge, "power/control"), "on\n");
    EXPECT_EQ(pc.run(twk_path(), {}).status, 0);
    EXPECT_EQ(pc.file("power/control"), "on\n");
}

// Odd but workable: a first line of "resource" longer than any buffer,
// and no lock folder at all (the run makes it, as systemd would, and the
// probe, which makes nothing, says that bring-up would succeed).
TEST(linux_claim, odd_sysfs_and_a_missing_lock_folder_still_work)
{
    struct case_row {
        const char* what;
        std::function<void(fake_pc&)> arrange;
    };
    const case_row cases[] = {
        {"a first resource line of 300 characters",
         [](fake_pc& pc) {
             std::string text = pc.file("resource");
             // 250 spaces inserted before the first newline make that line about 300 characters
             // long.
             text.insert(text.find('\n'), std::string(250, ' '));
             write_file(pc.tree.device_file(bridge, "resource"), text);
         }},
        {"no lock folder", [](fake_pc& pc) { std::filesystem::remove_all(pc.tree.lockdir()); }},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.what);
        fake_pc pc;
        row.arrange(pc);
        // The probe succeeds without creating the lock folder.
        program_result probe = pc.run(twk_path(), {"--probe"});
        EXPECT_EQ(probe.status, 0) << probe.out << probe.err;
        EXPECT_FALSE(file_exists(pc.tree.lockdir() + "/mlox640")) << "the probe made the folder";
        program_result twk = pc.run(twk_path(), {}, {}, "List\n");
        EXPECT_EQ(twk.status, 0) << twk.out << twk.err;
        EXPECT_NE(twk.out.find("Flash found at 0xb0000000"), std::string::npos) << twk.out;
        // An empty "rom" file means the run used the range already placed without asking the
        // kernel.
        EXPECT_EQ(pc.file("rom"), "") << "the kernel was asked for a ROM it had placed";
        struct stat info {};
        EXPECT_EQ(lstat((pc.tree.lockdir() + "/mlox640").c_str(), &info), 0);
        // The folder the run creates has mode 0755.
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }
}

TEST(linux_claim, several_bridges_one_chosen_and_the_probe_shows_them_all)
{
    fake_pc pc;
    const std::string second = "0000:02:00.0";
    // A second bridge at 0000:02:00.0 gets its CSRs at 0xC1000000 and its ROM at 0xD0000000 to
    // 0xD0FFFFFF.
    pc.tree.add_device(second, 0x5156, 0x4417, 0xC1000000);
    pc.tree.write_resources(second, 0xC1000000, 0xD0000000, 0xD0FFFFFF);
    std::string list = one_bridge_pc::iomem_list;
    // A replace of zero characters inserts the second bridge's two iomem lines before the fec00000
    // line.
    list.replace(list.find("fec00000"), 0,
                 "d0000000-d0ffffff : 0000:02:00.0\nc1000000-c100007f : 0000:02:00.0\n");
    write_file(pc.tree.iomem(), list);
    // Memory is sized to reach the end of the second ROM, 0xD1000000.
    pc.tree.size_memory(0xD1000000);
    const std::vector<std::pair<std::string, std::string>> chosen = {{"MLOX640_DEVICE", second}};

    program_result probe = pc.run(twk_path(), {"--probe"}, chosen);
    EXPECT_EQ(probe.status, 0) << probe.out;
    EXPECT_NE(probe.out.find("bridge: Quorvex QV4417 on bus 2, slot 0, function 0\n"),
              std::string::npos)
        << probe.out;
    EXPECT_NE(probe.out.find("bridges seen: 0000:00:0c.0, 0000:02:00.0\n"
                             "bridge used: 0000:02:00.0, named by MLOX640_DEVICE\n"),
              std::string::npos)
        << probe.out;
    // The probe shows the ROM base with the enable bit set, 0xD0000001.
    EXPECT_NE(probe.out.find("register 0x30: would be written 0xD0000001\n"), std::string::npos)
        << probe.out;

    const std::string first_state = pc.device_state();
    program_result twk = pc.run(twk_path(), {}, chosen, "ListBlocks\n");
    EXPECT_EQ(twk.status, 0) << twk.out << twk.err;
    EXPECT_NE(twk.out.find("Found Quorvex QV4417 device on bus:2, slot:0\n"), std::string::npos)
        << twk.out;
    EXPECT_NE(twk.out.find("Flash found at 0xd0000000"), std::string::npos) << twk.out;
    // device_state reads the first bridge's files, so an unchanged state shows that the run wrote
    // only the chosen bridge.
    EXPECT_EQ(pc.device_state(), first_state) << "the other bridge was written";

    // Without the setting, the first; a setting that is no device name is
    // refused at start.
    probe = pc.run(twk_path(), {"--probe"});
    EXPECT_NE(probe.out.find("bridge used: 0000:00:0c.0, the first\n"), std::string::npos)
        << probe.out;
    // "2:00.0" lacks the domain part, so it is refused before the banner.
    twk = pc.run(twk_path(), {}, {{"MLOX640_DEVICE", "2:00.0"}});
    EXPECT_EQ(twk.status, 1);
    EXPECT_EQ(twk.out, "");
    EXPECT_NE(twk.err.find("twk: MLOX640_DEVICE: 2:00.0 is not a PCI device"), std::string::npos)
        << twk.err;
}

TEST(linux_claim, the_probe_reports_the_bridges_state_and_writes_nothing)
{
    fake_pc pc;
    EXPECT_EQ(symlink("../../../bus/pci/drivers/qv_uio", pc.tree.device_file(bridge, "driver").c_str()),
              0);
    write_file(pc.tree.lockdown(), "none [integrity] confidentiality\n");
    std::string config = pc.file("config");
    // The Command word 0x00100106 has the memory bit set, and the probe reports it along with the
    // driver, lockdown and resources before the refusal.
    linux_fake_tree::put_word(config, 0x04, 0x00100106);
    write_file(pc.tree.config(bridge), config);
    const std::string before = pc.device_state();

    program_result probe = pc.run(twk_path(), {"--probe"});
    EXPECT_EQ(probe.status, 1);
    EXPECT_EQ(pc.device_state(), before);
    EXPECT_NE(probe.out.find("Command register: 0x0106, memory decoding on\n"
                             "driver: qv_uio\n"
                             "lockdown: none [integrity] confidentiality\n"
                             "power control: auto (bring-up sets it to on for the run)\n"
                             "CSR resource (line 1): 0xc0000000-0xc000007f, flags 0x40200 (memory)\n"
                             "ROM resource (line 7): 0xb0000000-0xb0ffffff, flags 0x46200 (memory)\n"
                             "refused: 0000:00:0c.0 is bound to the kernel driver qv_uio"),
              std::string::npos)
        << probe.out;
}

TEST(linux_claim, the_probe_prints_a_64_bit_bar0_as_it_is)
{
    struct case_row {
        const char* what;
        uint32_t upper;  // register 0x14
        const char* line;
    };
    const case_row cases[] = {
        {"above 4 GB", 0x40,
         "register 0x10: 0xC000000C, a 64-bit memory BAR (register 0x14: 0x00000040): CSRs at "
         "0x40C0000000-0x40C000007F, above 4 GB: they cannot be reached\n"},
        {"below 4 GB", 0,
         "register 0x10: 0xC000000C, a 64-bit memory BAR (register 0x14: 0x00000000): CSRs at "
         "0xC0000000-0xC000007F\n"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.what);
        fake_pc pc;
        std::string config = pc.file("config");
        // The low four flag bits are masked off the address: 0xC000000C with upper half 0x40 gives
        // 0x40C0000000.
        linux_fake_tree::put_word(config, 0x10, 0xC000000C);
        linux_fake_tree::put_word(config, 0x14, row.upper);
        write_file(pc.tree.config(bridge), config);
        program_result probe = pc.run(twk_path(), {"--probe"});
        EXPECT_NE(probe.out.find(row.line), std::string::npos) << probe.out;
    }
}

// The Linux host with the window behaving as a ROM does: it ignores writes
// and answers every read with its own bytes.
const host_operations* linux_operations = nullptr;

// Forwards the call to the Linux host saved in linux_operations.
void pass_interrupt(uint8_t vector, register_block& registers)
{
    linux_operations->software_interrupt(vector, registers);
}

// Reads through the saved Linux host, so every read returns the stored word.
uint32_t pass_read(uint32_t linear)
{
    return linux_operations->read_word(linear);
}

// Drops every write, so no command ever reaches the memory.
void drop_write(uint32_t, uint32_t) {}

// A host that forwards interrupts and reads but ignores writes.
const host_operations rom_host = {pass_interrupt, pass_read, drop_write};

// Bring-up must read the status after its command. With writes ignored, a window of all ones means
// no flash answered and the run fails; any other first word lets bring-up report the flash.
TEST(linux_claim, bring_up_asks_the_flash_for_its_status_before_flash_found)
{
    struct case_row {
        const char* what;
        uint32_t first_word;  // the window's first word, which a ROM answers every read
        int status;
        const char* tail;
    };
    const case_row cases[] = {
        {"no chip drives the bus", 0xFFFFFFFF, 1,
         "Searching for flash device\n"
         "ERROR: no flash answers at 0xB0000000: its status reads 0xFFFFFFFF\n"},
        {"a board image's first word", 0xEA00000E, 0,
         "Searching for flash device\n"
         "Flash found at 0xb0000000 (16 blocks of size 0x40000)\n"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.what);
        fake_pc pc;
        std::string word(4, '\0');
        linux_fake_tree::put_word(word, 0, row.first_word);
        pc.tree.write_memory(rom_address, word);
        // In the child, the current host is saved before rom_host replaces it, so pass_read and
        // pass_interrupt still reach Linux.
        child_result child = in_child(pc.tree, child_end::through_exit, [] {
            linux_operations = current_host;
            current_host = &rom_host;
            bring_up_board();
        });
        EXPECT_EQ(child.status, row.status);
        const std::string tail = row.tail;
        EXPECT_TRUE(ends_with(child.out, tail)) << child.out;
        // Every way out puts the power control back.
        EXPECT_EQ(pc.file("power/control"), "auto\n");
    }

    // On the fake memory, which keeps what is written, the commands land in
    // the window's first word: read-status, then read-array last.
    fake_pc pc;
    // A first word of 0 here shows that the final 0xFFFFFFFF was written by bring-up.
    pc.tree.write_memory(rom_address, std::string(4, '\0'));
    child_result child = in_child(pc.tree, child_end::through_exit, [] { bring_up_board(); });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(linux_fake_tree::word_at(pc.tree.read_memory(rom_address, 4), 0), 0xFFFFFFFFu);
}

TEST(linux_claim, a_signal_gives_back_what_the_run_changed)
{
    // Each signal must end the process by that signal, and the enable, the power control and the
    // config must all be restored afterwards.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        fake_pc pc;
        const std::string before = pc.device_state();
        child_result child = in_child(pc.tree, child_end::through_exit, [&pc, signal] {
            install_flash_signal_handlers();
            bring_up_board();
            // What the run holds, seen before the signal.
            const std::string config = pc.file("config");
            std::printf("enable %s, 0x30 0x%08X, command 0x%04X, power %s", pc.file("enable").c_str(),
                        config_word(config, 0x30), config_word(config, 0x04) & 0xFFFF,
                        pc.file("power/control").c_str());
            std::fflush(stdout);
            raise(signal);
        });
        EXPECT_EQ(child.signal, signal);
        EXPECT_NE(child.out.find("Flash found"), std::string::npos) << child.out;
        // While the run is active, the device is enabled, register 0x30 holds 0xB0000001, the
        // Command register decodes memory and power control is on.
        EXPECT_NE(child.out.find("enable 1, 0x30 0xB0000001, command 0x0002, power on"),
                  std::string::npos)
            << child.out;
        EXPECT_EQ(pc.file("enable"), "0");
        EXPECT_EQ(pc.file("power/control"), "auto\n");
        // The first field of device_state, before its "|", is the config file.
        EXPECT_EQ(pc.file("config"), before.substr(0, before.find('|')));
    }
}

// Whether the process holds signal blocked, from its /proc status.
bool holds_signal(pid_t pid, int signal)
{
    // SigBlk is a hex mask in which signal n is bit n - 1; SIGTERM (15), for example, is bit 14.
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigBlk:");
    return at != std::string::npos &&
           (std::strtoull(status.c_str() + at + 7, nullptr, 16) >> (signal - 1) & 1) != 0;
}

// The kernel's enable sets the Command register's memory bit, so a signal
// that comes with the enable (held while "1" is written, it is taken as
// soon as the signals are let through) still finds the Command register's
// undo. The enable file is a FIFO whose buffer the test fills, so that
// bring-up waits in its write of "1": the test then plays the kernel (the
// memory bit set), sends SIGTERM and lets the write through.
TEST(linux_claim, a_signal_with_the_enable_gives_the_command_register_back)
{
    fake_pc pc;
    const std::string enable = pc.tree.device_file(bridge, "enable");
    ASSERT_EQ(std::remove(enable.c_str()), 0);
    ASSERT_EQ(mkfifo(enable.c_str(), 0600), 0);
    // The reader is opened first and non-blocking, because a non-blocking write-only open of a
    // FIFO with no reader fails.
    const int reader = open(enable.c_str(), O_RDONLY | O_NONBLOCK);
    const int filler = open(enable.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    const std::string junk(4096, 'x');
    // Writing until the pipe is full makes bring-up's write of "1" block.
    while (write(filler, junk.data(), junk.size()) > 0) {
    }
    // The reader stays open, so the FIFO keeps a reader while bring-up writes.
    close(filler);
    const std::string before = pc.file("config");
    // Flushing before fork keeps buffered output from being printed by both processes.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        set_program_name("twk");
        install_linux_host(pc.tree.paths("twk"));
        install_flash_signal_handlers();
        bring_up_board();
        // _Exit ends the child without running exit handlers or the test framework's teardown.
        std::_Exit(0);
    }
    // The loop polls for up to 500 × 10 ms, about five seconds, until the child holds SIGTERM.
    for (int tries = 0; tries < 500 && !holds_signal(pid, SIGTERM); ++tries)
        usleep(10000);
    EXPECT_TRUE(holds_signal(pid, SIGTERM)) << "bring-up never held the signals for the enable";
    const int config = open(pc.tree.config(bridge).c_str(), O_RDWR);
    ASSERT_GE(config, 0);
    // Sets the memory bit (bit 1) of the Command register's low byte, as the kernel's enable does.
    const char memory_on = static_cast<char>(before[0x04] | 0x02);
    EXPECT_EQ(pwrite(config, &memory_on, 1, 0x04), 1);
    close(config);
    // SIGTERM stays pending while it is held. Draining the FIFO lets the write finish, and the
    // signal is taken after that.
    kill(pid, SIGTERM);
    std::string taken(65536, '\0');
    while (read(reader, taken.data(), taken.size()) > 0) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The config matches the original, so the memory bit set during the enable was undone.
    EXPECT_EQ(pc.file("config"), before);
    EXPECT_EQ(pc.file("power/control"), "auto\n");
}

TEST(linux_claim, a_window_the_kernel_withdraws_ends_the_run_with_an_error_line)
{
    // The memory stand-in cut short past the window's first megabyte: a
    // read beyond it gets SIGBUS, as a mapping the kernel withdrew does.
    fake_pc pc;
    const std::string devmem = pc.tree.devmem();
    child_result child = in_child(pc.tree, child_end::through_exit, [devmem] {
        bring_up_board();
        std::printf("brought up\n");
        // Cutting the file at 1 MB past the window's start leaves the first word readable and puts
        // +0x200000 beyond the end of the file.
        EXPECT_EQ(truncate(devmem.c_str(), rom_address + 0x100000), 0);
        std::printf("first word 0x%08X\n", read_linear_word(flash_window));
        read_linear_word(flash_window + 0x200000);
        std::printf("still running\n");
    });
    // The read past the end must not kill the child: it ends with status 1 and the error line, and
    // "still running" never prints.
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.status, 1);
    const std::string tail = "brought up\nfirst word 0xFFFFFFFF\n"
                             "ERROR: the kernel withdrew the mapping of 0xB0000000: the word at "
                             "0xB0200000 cannot be reached\n";
    EXPECT_TRUE(ends_with(child.out, tail))
        << child.out;
    EXPECT_EQ(pc.file("power/control"), "auto\n");
}

}  // namespace
