// twk and bmor on a real Linux kernel. tests/kernel/run-guest boots
// Debian's own kernel in QEMU with a PCI device whose 16 MB expansion ROM
// holds a board image made on the emulated machine, runs each case in the
// guest on the Linux host (the device's memory decoding turned off first)
// and brings back what each printed, its status and the files it wrote.
// Here each case is checked against the emulated board and the files the
// board was made from: for the device on the root bus of both machines, and
// on q35 also for one behind a PCIe-to-PCI bridge. One boot per machine: the
// first test of a machine boots it, the others read the same results.
// REAL_KERNEL_BUILD names another build folder whose twk and bmor go into
// the guest (the expected output still comes from this build's twk).
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace {

struct guest_results {
    bool ran = false;
    std::string why;     // what run-guest said when the guest did not run
    std::string folder;  // host/, guest/, console.log (see run-guest)
};

std::string cache_home()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache)
        return cache;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/root") + "/.cache";
}

const guest_results& boot(const std::string& machine)
{
    // Kept until the program ends, with the folders they fill.
    static std::map<std::string, std::unique_ptr<temp_folder>> folders;
    static std::map<std::string, guest_results> boots;
    auto known = boots.find(machine);
    if (known != boots.end())
        return known->second;

    auto& folder = folders[machine];
    folder = std::make_unique<temp_folder>();
    program_run run;
    run.program = RUN_GUEST_PATH;
    const char* other_build = std::getenv("REAL_KERNEL_BUILD");
    run.arguments = {"--build", other_build && *other_build ? other_build : BUILD_FOLDER, "--machine", machine, "--results",
                     folder->path() + "/results", "--quiet"};
    run.folder = folder->path();
    // The kernel is fetched once and kept in the user's cache, not in the
    // run's own home folder.
    run.environment = {{"XDG_CACHE_HOME", cache_home()}};
    run.timeout = std::chrono::minutes(9);
    program_result result = run_program(run);

    guest_results& results = boots[machine];
    results.folder = folder->path() + "/results";
    results.ran = result.status == 0;
    if (!results.ran) {
        results.why = "tests/kernel/run-guest --machine " + machine + " did not bring the guest's results back (status " +
                      std::to_string(result.status) + (result.timed_out ? ", timed out" : "") + "):\n" + result.err;
    }
    // The figures of the run, for the log: boot time, each case's time.
    std::cout << result.out << result.err;
    return results;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

struct guest_case {
    std::string name;
    std::string out;
    std::string err;
    int status = -1;
    std::string seconds;
};

// The targets the guest ran the cases on (see run-guest).
std::vector<std::string> targets(const std::string& machine)
{
    if (machine == "q35")
        return {"root", "bridge"};
    return {"root"};
}

guest_case case_result(const guest_results& results, const std::string& target, const std::string& name)
{
    const std::string folder = results.folder + "/guest/" + target + "/" + name;
    guest_case result;
    result.name = name;
    if (!file_exists(folder + "/status"))
        return result;
    result.out = read_file(folder + "/out");
    result.err = read_file(folder + "/err");
    result.status = std::atoi(read_file(folder + "/status").c_str());
    result.seconds = trimmed(read_file(folder + "/seconds"));
    return result;
}

// The case as a message: its status, time and both outputs.
std::string shown(const guest_case& result)
{
    return "case " + result.name + ": status " + std::to_string(result.status) + " after " + result.seconds +
           " s\n--- standard output:\n" + result.out + "\n--- standard error:\n" + result.err;
}

std::string note(const guest_results& results, const std::string& name)
{
    const std::string path = results.folder + "/guest/" + name;
    return file_exists(path) ? read_file(path) : std::string();
}

// The kernel's range for the device's expansion ROM: the first address of
// line 6 of its sysfs resource file, as the guest read it.
std::string kernel_rom_address(const guest_results& results, const std::string& target)
{
    std::istringstream lines(note(results, target + "/resource"));
    std::string line;
    for (int index = 0; index <= 6 && std::getline(lines, line); ++index) {
    }
    unsigned long long first = std::strtoull(line.c_str(), nullptr, 16);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llx", first);
    return text;
}

// What a twk session printed after bring-up: from the line after
// "Flash found at ..." on. The lines before it name the window, which lies
// elsewhere on the emulated machine.
std::string after_bring_up(const std::string& out)
{
    const std::string::size_type found = out.find("Flash found at ");
    const std::string::size_type end = found == std::string::npos ? found : out.find('\n', found);
    if (end == std::string::npos)
        return "(no \"Flash found at\" line in)\n" + out;
    return out.substr(end + 1);
}

// twk on the emulated machine, on a copy of the board file the guest's ROM
// was made from.
std::string emulated_twk(const guest_results& results, const std::string& input)
{
    temp_folder folder;
    write_file(folder.file("board.flash"), read_file(results.folder + "/host/board.flash"));
    program_run run;
    run.program = twk_path();
    run.input = input;
    run.folder = folder.path();
    run.environment = {{"MLOX640_BOARD", folder.file("board.flash")}};
    program_result result = run_program(run);
    EXPECT_EQ(result.status, 0) << "twk on the emulated board:\n" << result.out << result.err;
    return result.out;
}

struct board_image {
    std::string number;
    std::string file;
};

std::vector<board_image> board_images(const guest_results& results)
{
    std::vector<board_image> images;
    std::istringstream lines(read_file(results.folder + "/host/images"));
    board_image image;
    while (lines >> image.number >> image.file)
        images.push_back(image);
    return images;
}

class real_kernel : public testing::TestWithParam<std::string> {
protected:
    const guest_results& guest() { return boot(GetParam()); }
};

// Whether the guest found the target's device; a failure that says why
// when it did not.
bool target_set_up(const guest_results& results, const std::string& target)
{
    const std::string why = note(results, target + "/setup_error");
    if (why.empty())
        return true;
    ADD_FAILURE() << "the guest could not set up target " << target << ": " << why;
    return false;
}

// The machine's targets that the guest set up; a failure for each other.
std::vector<std::string> set_up_targets(const guest_results& results, const std::string& machine)
{
    std::vector<std::string> set_up;
    for (const std::string& target : targets(machine))
        if (target_set_up(results, target))
            set_up.push_back(target);
    return set_up;
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every case starts as firmware leaves a card it did not use: memory
// decoding off (and the kernel's enable count given back, but for the one
// case that holds it).
TEST_P(real_kernel, memory_decoding_is_off_before_each_case)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        int cases = 0;
        for (const auto& entry : std::filesystem::directory_iterator(results.folder + "/guest/" + target)) {
            if (!entry.is_directory())
                continue;
            ++cases;
            const std::string registers = read_file(entry.path().string() + "/command_register");
            const unsigned long value = std::strtoul(registers.c_str(), nullptr, 16);
            EXPECT_EQ(value & 2, 0u) << "case " << entry.path().filename().string()
                                     << " started with the memory bit set: " << registers;
        }
        EXPECT_GT(cases, 0) << "the guest ran no case";
    }
}

TEST_P(real_kernel, probe_says_bring_up_would_succeed)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        const guest_case probe = case_result(results, target, "probe");
        EXPECT_EQ(probe.status, 0) << shown(probe);
        EXPECT_NE(probe.out.find("bring-up would succeed"), std::string::npos) << shown(probe);
        std::cout << "twk --probe on target " << target << ":\n" << probe.out << probe.err;
    }
}

TEST_P(real_kernel, bring_up_takes_the_kernels_rom_range_as_the_window)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        const guest_case list = case_result(results, target, "list");
        const std::string line =
            "Flash found at " + kernel_rom_address(results, target) + " (16 blocks of size 0x40000)\n";
        EXPECT_NE(list.out.find(line), std::string::npos)
            << "expected \"" << line << "\" from the kernel's resource file:\n"
            << note(results, target + "/resource") << shown(list);
    }
}

TEST_P(real_kernel, list_and_list_blocks_show_what_the_emulated_board_shows)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    const struct {
        const char* name;
        const char* input;
    } cases[] = {
        {"list", "List\n"},
        {"list_blocks", "ListBlocks\n"},
        // The kernel counts the device enabled while its memory bit was
        // cleared behind its back: bring-up must still make it decode.
        {"list_enabled_decoding_off", "List\n"},
    };
    for (const auto& each : cases) {
        const std::string expected = after_bring_up(emulated_twk(results, each.input));
        for (const std::string& target : set_up_targets(results, GetParam())) {
            SCOPED_TRACE("target " + target);
            const guest_case guest_side = case_result(results, target, each.name);
            EXPECT_EQ(guest_side.status, 0) << shown(guest_side);
            EXPECT_EQ(after_bring_up(guest_side.out), expected) << shown(guest_side);
        }
    }
}

TEST_P(real_kernel, read_gives_each_image_back_byte_for_byte)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    const std::vector<board_image> images = board_images(results);
    ASSERT_FALSE(images.empty());
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        for (const board_image& image : images) {
            SCOPED_TRACE("image " + image.number + " from " + image.file);
            const guest_case read = case_result(results, target, "read_" + image.number);
            EXPECT_EQ(read.status, 0) << shown(read);
            const std::string back = results.folder + "/guest/" + target + "/read_" + image.number + ".bin";
            if (!file_exists(back)) {
                ADD_FAILURE() << "Read wrote no file\n" << shown(read);
                continue;
            }
            const std::string original = read_file(results.folder + "/host/files/" + image.file);
            const std::string got = read_file(back);
            EXPECT_EQ(got.size(), original.size());
            EXPECT_TRUE(got == original) << "the file read back differs from " << image.file;
        }
    }
}

TEST_P(real_kernel, save_gives_the_board_image_and_verify_accepts_it)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    const std::string board = read_file(results.folder + "/host/board.flash");
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        const guest_case save = case_result(results, target, "save");
        EXPECT_EQ(save.status, 0) << shown(save);
        const std::string saved_path = results.folder + "/guest/" + target + "/saved.flash";
        if (file_exists(saved_path)) {
            const std::string saved = read_file(saved_path);
            EXPECT_EQ(saved.size(), 0x400000u);
            EXPECT_TRUE(saved == board) << "the saved flash differs from the board image";
        } else {
            ADD_FAILURE() << "bmor --save wrote no file\n" << shown(save);
        }

        const guest_case verify = case_result(results, target, "verify");
        EXPECT_EQ(verify.status, 0) << shown(verify);
    }
}

// The ROM ignores writes and answers a status read with its own bytes: the
// Program into erased free blocks reads 0xFFFFFFFF (a program error in all
// four chips), the DeleteBlock of the block with the test pattern reads a
// status that never shows ready. Both must end with an ERROR line and
// status 1 within the guest's time limit (the guest stops a command that
// runs past it, and the status then says so), and a fresh twk still lists
// the same images.
TEST_P(real_kernel, writes_to_the_read_only_window_fail_cleanly)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    const std::string listed = after_bring_up(emulated_twk(results, "List\n"));
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        for (const char* name : {"program", "delete_block"}) {
            SCOPED_TRACE(name);
            const guest_case write = case_result(results, target, name);
            EXPECT_EQ(write.status, 1) << shown(write);
            EXPECT_NE(write.out.find("ERROR: "), std::string::npos) << shown(write);
            std::cout << target << ": " << name << " ended after " << write.seconds << " s\n";
        }
        const guest_case after = case_result(results, target, "list_after");
        EXPECT_EQ(after.status, 0) << shown(after);
        EXPECT_EQ(after_bring_up(after.out), listed) << shown(after);
    }
}

// Another program reads the device's rom file (the kernel then clears the
// enable bit of register 0x30) between two commands of twk and in the
// middle of a bmor --save: the run ends with the ERROR line that says so and
// status 1, and nothing read through the lost window is kept or reported
// as a success.
TEST_P(real_kernel, a_window_switched_off_by_another_program_ends_the_run)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        const std::string address = kernel_rom_address(results, target);
        const std::string error = "ERROR: the window at " + address +
                                  " was switched off by another program (register 0x30 now " + address + ")\n";
        for (const char* name : {"rom_read_before_list", "rom_read_before_read", "rom_read_during_save"}) {
            SCOPED_TRACE(name);
            const guest_case run = case_result(results, target, name);
            EXPECT_EQ(run.status, 1) << shown(run);
            EXPECT_TRUE(ends_with(run.out, error))
                << shown(run);
        }
        const std::string folder = results.folder + "/guest/" + target;
        EXPECT_FALSE(file_exists(folder + "/rom_read.bin")) << "Read wrote a file through the lost window";
        const guest_case save = case_result(results, target, "rom_read_during_save");
        EXPECT_EQ(save.out.find("Flash saved"), std::string::npos) << shown(save);
        const std::string stopped = note(results, target + "/rom_read_during_save/files_when_stopped");
        EXPECT_NE(stopped.find("flash.bin."), std::string::npos)
            << "bmor was not held in the middle of the save: " << stopped;
        EXPECT_EQ(note(results, target + "/rom_read_during_save/files_after"), "")
            << "a backup file, or its temporary file, was left";
    }
}

TEST_P(real_kernel, a_device_removed_during_a_session_ends_it)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        const guest_case run = case_result(results, target, "removed_mid_run");
        EXPECT_EQ(run.status, 1) << shown(run);
        const std::string error = "TWK> ERROR: the device " + trimmed(note(results, target + "/device")) +
                                  " was removed\n";
        EXPECT_TRUE(ends_with(run.out, error))
            << shown(run);
    }
}

// Register 0x30, the Command register, the kernel's enable count and the
// runtime power control ("auto" before each case) are as the case found
// them: after a normal end, a failed command, a window lost to another
// program and SIGTERM in the middle of a session.
TEST_P(real_kernel, every_run_gives_back_what_it_changed)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        const guest_case terminated = case_result(results, target, "sigterm_mid_run");
        EXPECT_EQ(terminated.status, 128 + 15) << shown(terminated);
        int compared = 0;
        for (const auto& entry : std::filesystem::directory_iterator(results.folder + "/guest/" + target)) {
            const std::string name = entry.path().filename().string();
            // The device is gone after that case; nothing can be read back.
            if (!entry.is_directory() || name == "removed_mid_run")
                continue;
            SCOPED_TRACE(name);
            const std::string before = read_file(entry.path().string() + "/state_before");
            EXPECT_NE(before.find("power auto"), std::string::npos) << before;
            EXPECT_EQ(read_file(entry.path().string() + "/state_after"), before);
            ++compared;
        }
        EXPECT_GE(compared, 15);
    }
}

// Without /run/lock the probe says that bring-up would succeed, and it
// does: the run makes the folder, and its own folder in it, root's alone.
TEST_P(real_kernel, without_run_lock_the_probe_and_the_run_agree)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    for (const std::string& target : set_up_targets(results, GetParam())) {
        SCOPED_TRACE("target " + target);
        const guest_case probe = case_result(results, target, "probe_without_run_lock");
        EXPECT_EQ(probe.status, 0) << shown(probe);
        EXPECT_NE(probe.out.find("bring-up would succeed\n"), std::string::npos) << shown(probe);
        const guest_case list = case_result(results, target, "list_without_run_lock");
        EXPECT_EQ(list.status, 0) << shown(list);
        const std::string folders = note(results, target + "/list_without_run_lock/lock_folders");
        EXPECT_NE(folders.find("drwxr-xr-x    2 0        0"), std::string::npos) << folders;
    }
}

// On pc the guest's memory map reserves the whole PCI hole, as some PCs'
// firmware does: the kernel nests the root bus and the device in that
// "Reserved" entry. The device's ranges are still its own to map.
TEST_P(real_kernel, a_memory_map_that_reserves_the_pci_hole_does_not_refuse_the_window)
{
    if (GetParam() != "pc")
        GTEST_SKIP() << "only the pc guest's memory map reserves the PCI hole";
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    const std::string target = "root";
    if (!target_set_up(results, target))
        return;
    const unsigned long long window = std::strtoull(kernel_rom_address(results, target).c_str(), nullptr, 16);
    const std::string device = trimmed(note(results, target + "/device"));
    std::istringstream lines(note(results, "iomem"));
    std::string line;
    bool in_reserved = false, nested = false;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        if (line[0] != ' ') {
            unsigned long long first = 0, last = 0;
            in_reserved = std::sscanf(line.c_str(), "%llx-%llx", &first, &last) == 2 && first <= window &&
                          window <= last && line.find(" : Reserved") != std::string::npos;
        } else if (in_reserved && line.find(" : " + device) != std::string::npos) {
            nested = true;
        }
    }
    EXPECT_TRUE(nested) << "the guest's resource list does not nest " << device << " in a Reserved entry:\n"
                        << note(results, "iomem");
    for (const char* name : {"probe", "list", "read_5", "save"}) {
        const guest_case run = case_result(results, target, name);
        EXPECT_EQ(run.status, 0) << shown(run);
        EXPECT_EQ(run.err, "") << shown(run);
    }
}

// The kernel locked down with securityfs not mounted: /dev/mem is refused
// to root, and the refusal says that the kernel refuses it (the guest does
// this last, on its last target).
TEST_P(real_kernel, dev_mem_refused_to_root_is_told_as_the_kernels_refusal)
{
    const guest_results& results = guest();
    ASSERT_TRUE(results.ran) << results.why;
    const std::string target = targets(GetParam()).back();
    if (!target_set_up(results, target))
        return;
    const guest_case run = case_result(results, target, "lockdown_without_securityfs");
    EXPECT_EQ(run.status, 1) << shown(run);
    EXPECT_NE(run.err.find("twk: cannot open /dev/mem for writing: Operation not permitted (the kernel "
                           "refuses it even to root: it is locked down, or built to refuse /dev/mem)\n"),
              std::string::npos)
        << shown(run);
    EXPECT_EQ(run.err.find("it needs root"), std::string::npos) << shown(run);
}

INSTANTIATE_TEST_SUITE_P(machine, real_kernel, testing::Values("q35", "pc"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
