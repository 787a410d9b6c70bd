// The window stays the bridge's for the whole run on a Linux PC: every
// change that another program or the kernel makes to it between flash
// accesses is seen, says what changed, and ends the run with status 1
// without reporting data read through the lost window: twk's next command,
// Read's file, bmor --save's file and --verify's result.
#include "tests/platform/linux_fake_tree.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/run_program.h"

#include "batch/flash_backup.h"
#include "board/bring_up.h"
#include "board/window_check.h"
#include "platform/platform.h"
#include "shell/command_shell.h"
#include "store/image_header.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using one_bridge_pc::bridge;
using one_bridge_pc::csr_base;
using one_bridge_pc::rom_address;

// The one-bridge PC, its image long enough for a read to take many words,
// and the changes other programs make to its registers.
struct fake_pc {
    linux_fake_tree tree;

    fake_pc() { one_bridge_pc::build(tree, 200000); }

    void set_config(size_t at, uint32_t value, size_t bytes = 4) const
    {
        std::string config = read_file(tree.config(bridge));
        for (size_t i = 0; i < bytes; ++i)
            config[at + i] = static_cast<char>(value >> (8 * i));
        write_file(tree.config(bridge), config);
    }
};

// What another program or the kernel does to the device, and the line the
// run must end with.
struct change_row {
    const char* what;
    std::function<void(const fake_pc&)> change;
    const char* error;
};

const std::vector<change_row>& changes()
{
    static const std::vector<change_row> rows = {
        {"a reader of the rom file switches the window off",
         [](const fake_pc& pc) { pc.set_config(0x30, rom_address); },
         "ERROR: the window at 0xb0000000 was switched off by another program (register 0x30 now "
         "0xb0000000)\n"},
        {"the window moved", [](const fake_pc& pc) { pc.set_config(0x30, 0xC8000001); },
         "ERROR: the window at 0xb0000000 was moved by another program (register 0x30 now "
         "0xc8000001)\n"},
        {"memory decoding off", [](const fake_pc& pc) { pc.set_config(0x04, 0x0100, 2); },
         "ERROR: memory decoding of 0000:00:0c.0 was switched off by another program (Command "
         "register now 0x0100)\n"},
        {"the device removed",
         [](const fake_pc& pc) { std::filesystem::remove_all(pc.tree.sysfs() + "/" + bridge); },
         "ERROR: the device 0000:00:0c.0 was removed\n"},
        {"the device removed and found again",
         [](const fake_pc& pc) {
             const std::string config = pc.tree.config(bridge);
             std::filesystem::copy_file(config, config + ".new");
             std::filesystem::rename(config + ".new", config);
         },
         "ERROR: the device 0000:00:0c.0 was removed and added again\n"},
        {"the kernel moved the ROM range",
         [](const fake_pc& pc) {
             pc.tree.set_resource_line(bridge, 6, 0xC8000000, 0xC8FFFFFF, 0x46200);
         },
         "ERROR: the kernel changed the expansion-ROM range of 0000:00:0c.0 (line 7 of its "
         "resource now 0x00000000c8000000 0x00000000c8ffffff 0x0000000000046200)\n"},
    };
    return rows;
}

TEST(linux_guard, every_change_to_the_window_is_seen_and_named)
{
    for (const change_row& row : changes()) {
        SCOPED_TRACE(row.what);
        fake_pc pc;
        child_result child = in_child(pc.tree, child_end::at_once, [&pc, &row] {
            bring_up_board();
            std::printf("before: %s\n", window_still_ours() ? "ours" : "lost");
            row.change(pc);
            std::printf("after: %s\n", window_still_ours() ? "ours" : "lost");
        });
        EXPECT_EQ(child.status, 0);
        EXPECT_TRUE(ends_with(child.out, std::string("before: ours\n") + row.error + "after: lost\n"))
            << child.out;
    }
}

// The Linux host with a hook on its word reads: after a given number of
// reads another program changes the device, as a reader of the rom file
// does in the middle of a long read.
const host_operations* linux_operations = nullptr;
std::function<void()> change_after_reads;
long reads_left = -1;

void pass_interrupt(uint8_t vector, register_block& registers)
{
    linux_operations->software_interrupt(vector, registers);
}

uint32_t counting_read(uint32_t linear)
{
    if (reads_left >= 0 && reads_left-- == 0)
        change_after_reads();
    return linux_operations->read_word(linear);
}

void pass_write(uint32_t linear, uint32_t value)
{
    linux_operations->write_word(linear, value);
}

const host_operations counting_host = {pass_interrupt, counting_read, pass_write};

// Brings the board up and scans it, then arms the change for after reads
// more word reads.
void up_with_change_after(long reads, std::function<void()> change)
{
    bring_up_board();
    scan_blocks();
    linux_operations = current_host;
    current_host = &counting_host;
    change_after_reads = std::move(change);
    reads_left = reads;
}

TEST(linux_guard, what_was_read_through_a_lost_window_is_not_kept)
{
    const change_row& off = changes()[0];
    const change_row& removed = changes()[3];
    for (const change_row* row : {&off, &removed}) {
        SCOPED_TRACE(row->what);
        {
            SCOPED_TRACE("twk Read: the file goes, and twk ends");
            fake_pc pc;
            const std::string target = pc.tree.root.file("image3.bin");
            child_result child = in_child(pc.tree, child_end::at_once, [&pc, row, &target] {
                up_with_change_after(10000, [&pc, row] { row->change(pc); });
                std::string line = "Read 3 " + target;
                dispatch_line(line.data());
                std::printf("still running\n");
            });
            EXPECT_EQ(child.status, 1);
            EXPECT_TRUE(ends_with(child.out, row->error)) << child.out;
            EXPECT_FALSE(file_exists(target));
        }
        {
            SCOPED_TRACE("bmor --save: no file, nor a temporary one");
            fake_pc pc;
            const std::string folder = pc.tree.root.file("saves");
            std::filesystem::create_directory(folder);
            child_result child = in_child(pc.tree, child_end::at_once, [&pc, row, &folder] {
                up_with_change_after(300000, [&pc, row] { row->change(pc); });
                std::printf("save %d\n", save_flash((folder + "/flash.bin").c_str()));
            });
            EXPECT_EQ(child.status, 0);
            EXPECT_TRUE(ends_with(child.out, std::string(row->error) + "save 0\n")) << child.out;
            EXPECT_TRUE(std::filesystem::is_empty(folder));
        }
        {
            SCOPED_TRACE("bmor --verify: no result but the failure");
            fake_pc pc;
            const std::string backup = pc.tree.root.file("other.flash");
            write_file(backup, std::string(0x400000, '\0'));
            child_result child = in_child(pc.tree, child_end::at_once, [&pc, row, &backup] {
                up_with_change_after(300000, [&pc, row] { row->change(pc); });
                const int fd = open(backup.c_str(), O_RDONLY);
                std::printf("verify %d\n", verify_flash(fd, backup.c_str()));
            });
            EXPECT_EQ(child.status, 0);
            EXPECT_EQ(child.out.find("Offset"), std::string::npos) << child.out;
            EXPECT_TRUE(ends_with(child.out, std::string(row->error) + "verify 0\n")) << child.out;
        }
    }
    // The last word's check: a change after the last read of the save.
    fake_pc pc;
    const std::string saved = pc.tree.root.file("flash.bin");
    child_result child = in_child(pc.tree, child_end::at_once, [&pc, &off, &saved] {
        up_with_change_after(0x100000 - 1, [&pc, &off] { off.change(pc); });
        std::printf("save %d\n", save_flash(saved.c_str()));
    });
    EXPECT_TRUE(ends_with(child.out, std::string(off.error) + "save 0\n")) << child.out;
    EXPECT_FALSE(file_exists(saved));
}

// At a terminal Read draws a progress line; a window lost during the read
// ends that line where it got to, and the ERROR line stands on its own:
// the line never says "done" for words that are not the image.
TEST(linux_guard, a_read_through_a_lost_window_never_shows_its_progress_done)
{
    fake_pc pc;
    const std::string target = pc.tree.root.file("image3.bin");
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string screen_name = ptsname(terminal);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int screen = open(screen_name.c_str(), O_RDWR | O_NOCTTY);
        dup2(screen, 1);
        close(screen);
        close(terminal);
        set_program_name("twk");
        install_linux_host(pc.tree.paths("twk"));
        up_with_change_after(10000, [&pc] { changes()[0].change(pc); });
        std::string line = "Read 3 " + target;
        dispatch_line(line.data());
        std::fflush(stdout);
        std::_Exit(0);
    }
    // The terminal's far end stays open here, so that what the child wrote
    // is read whole after it ends: the screen is read until the child has
    // ended and nothing more comes for a fifth of a second.
    const int screen = open(screen_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0);
    std::string shown;
    int status = 0;
    bool ended = false;
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 200) == 1) {
            char buffer[4096];
            const ssize_t count = read(terminal, buffer, sizeof buffer);
            if (count > 0)
                shown.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (ended)
            break;
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    close(screen);
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The terminal turns each line end into "\r\n".
    const std::string error = changes()[0].error;
    const std::string error_line = error.substr(0, error.size() - 1) + "\r\n";
    EXPECT_NE(shown.find("\rImage 3 into"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" done"), std::string::npos) << shown;
    EXPECT_TRUE(ends_with(shown, "\033[K\r\n" + error_line)) << shown;
    EXPECT_FALSE(file_exists(target));
}

// twk as a user runs it: a command typed after another program switched
// the window off ends the session with the ERROR line and status 1.
TEST(linux_guard, twk_ends_at_the_next_command_after_the_window_is_lost)
{
    fake_pc pc;
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string out_path = pc.tree.root.file("twk.out");
    write_file(out_path, "");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("HOME", pc.tree.root.path().c_str(), 1);
        for (const auto& [name, value] : pc.tree.host_settings())
            setenv(name.c_str(), value.c_str(), 1);
        execl(twk_path(), "twk", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    close(input[0]);
    auto wait_for = [&out_path](const std::string& text) {
        for (int tries = 0; tries < 1000; ++tries) {
            if (read_file(out_path).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    const std::string listed = "ListBlocks\n";
    ASSERT_EQ(write(input[1], listed.data(), listed.size()), static_cast<ssize_t>(listed.size()));
    EXPECT_TRUE(wait_for("15: ")) << read_file(out_path);
    changes()[0].change(pc);
    const std::string list = "List\nList\n";
    EXPECT_EQ(write(input[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
    close(input[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string out = read_file(out_path);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_TRUE(ends_with(out, std::string("TWK> ") + changes()[0].error)) << out;
    EXPECT_EQ(out.find("first"), std::string::npos) << "List ran: " << out;
}

}  // namespace
