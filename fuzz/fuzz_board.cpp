/*
 * Builds the test board that the fuzz targets run against, with the flash held in an in-memory
 * vector. It also manages the scratch folder the targets work in, and can send standard output to
 * /dev/null. open_fuzz_board erases the flash and then calls install_fuzz_machine. That call maps
 * the ROM window, points the bridge's ROM base register at it and records the window. It also
 * resets the header buffer, block map and image count. The scratch folder lives under TMPDIR,
 * /dev/shm or /tmp, and an atexit handler removes it.
 */
#include "fuzz/fuzz_board.h"

#include "board/flash.h"
#include "board/flash_health.h"
#include "pci/pci_bios.h"
#include "pci/physical_map.h"
#include "platform/emulated/machine.h"
#include "platform/hardware_facts.h"
#include "store/image_header.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

std::vector<uint8_t> fuzz_flash;

namespace {

constexpr uint32_t rom_physical = 0xB0000000;
uint8_t header_store[header_size];
std::string scratch_folder;

// The scratch folder goes with the process when it ends normally; a crash
// leaves it for a look.
void remove_scratch_folder()
{
    if (scratch_folder.empty() || ::chdir(scratch_folder.c_str()) != 0)
        return;
    clear_scratch_folder({});
    if (::chdir("/") == 0)
        ::rmdir(scratch_folder.c_str());
}

}  // namespace

void open_fuzz_board()
{
    // Erase the flash before installing the machine, so that every run starts from an all-0xFF
    // flash.
    fuzz_flash.assign(emulated_flash_size, 0xFF);
    install_fuzz_machine(emulated_faults{});
    header_buffer = header_store;
    block_map.fill(free_block);
    image_starts = 0;
}

void install_fuzz_machine(const emulated_faults& faults)
{
    install_emulated_machine(fuzz_flash.data(), faults);
    uint32_t window = 0;
    if (!map_physical(rom_physical, rom_window_size, window)) {
        std::fprintf(stderr, "fuzz board: the ROM window cannot be mapped\n");
        std::abort();
    }
    // A refused configuration write ends the process through stop_bring_up rather than returning.
    pci_write_config_dword(0, 12, 0, rom_base_register, rom_physical | rom_decode_enable);
    // The window is the linear address that map_physical returned, not rom_physical.
    flash_window = window;
    forget_flash_not_responding();
}

std::string enter_scratch_folder()
{
    // Memory-backed when the machine has it: the targets write files for
    // every input.
    const char* tmp = std::getenv("TMPDIR");
    // Example: if TMPDIR is unset or empty, the folder goes in /dev/shm when that is writable, and
    // otherwise in /tmp.
    if (tmp == nullptr || *tmp == '\0')
        tmp = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(tmp) + "/mlox-fuzz-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr || ::chdir(name.data()) != 0) {
        std::perror("fuzz scratch folder");
        std::abort();
    }
    scratch_folder = name.data();
    std::atexit(remove_scratch_folder);
    return scratch_folder;
}

void clear_scratch_folder(const std::vector<std::string>& keep)
{
    DIR* folder = ::opendir(".");
    if (folder == nullptr)
        return;
    // Names are collected first and removed only after closedir, so the folder is not changed
    // while readdir walks it.
    std::vector<std::string> doomed;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool kept = false;
        for (const std::string& k : keep)
            kept = kept || k == name;
        if (!kept)
            doomed.push_back(name);
    }
    ::closedir(folder);
    for (const std::string& name : doomed)
        std::remove(name.c_str());
}

void silence_standard_output()
{
    // Flush first, so that text already buffered reaches the old output rather than /dev/null.
    std::fflush(stdout);
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
}
