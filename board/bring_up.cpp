#include "board/bring_up.h"

#include "board/bring_up_messages.h"
#include "board/flash.h"
#include "board/flash_commands.h"
#include "board/rom_region.h"
#include "pci/pci_bios.h"
#include "pci/physical_map.h"
#include "platform/platform.h"
#include "store/image_header.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t io_space_bar = 0x1;
constexpr uint32_t memory_bar_flags = 0xF;  // space, type and prefetchable bits

// The bridge found at start, and the two windows onto it; kept for the life
// of the program.
uint16_t bridge_bus = 0;
uint16_t bridge_device = 0;
uint16_t bridge_function = 0;
uint32_t csr_bar = 0;  // register 0x10 as read
uint32_t csr_base = 0;
uint32_t csr_window = 0;
uint32_t rom_address = 0;
uint32_t rom_window = 0;

// The host's reason for a refusal, on standard error, then the message.
[[noreturn]] void refuse(const std::string& why, const char* message)
{
    std::fprintf(stderr, "%s: %s\n", program_name(), why.c_str());
    std::fflush(stderr);
    std::printf("%s\n", message);
    std::fflush(stdout);
    std::exit(1);
}

// A real bridge: the host's checks, then the window the kernel gave it,
// mapped as it is (no search, no test read of the region).
uint32_t claim_real_window(const pci_location& bridge, uint32_t& window)
{
    bridge_resources resources;
    std::string why;
    switch (claim_bridge(bridge.bus, bridge.device, bridge.function, resources, why)) {
    case bridge_claim::ready:
        break;
    case bridge_claim::refused:
        refuse(why, rom_map_refused_message);
    case bridge_claim::no_window:
        refuse(why, no_rom_region_message);
    case bridge_claim::csrs_refused:
        refuse(why, csr_map_refused_message);
    }
    csr_base = resources.csr_base;
    std::printf("scanning region 0x%08X\r", resources.window);
    std::fflush(stdout);
    if (!map_physical(resources.window, rom_window_size, window))
        stop_bring_up(rom_map_refused_message, bring_up_problem::window_unmappable,
                      "the bridge's window at " + hex_address(resources.window) + " could not be mapped");
    return resources.window;
}

// A real flash answers a read-status command; a word of all ones means no
// chip drives the bus (the bridge does not decode, or no flash is fitted).
// The read-array command that follows makes chips that a PC reset left
// showing status during an earlier run read as data again.
void check_flash_answers()
{
    (void)read_linear_word(rom_window);
    write_linear_word(rom_window, flash_read_status);
    const uint32_t status = read_linear_word(rom_window);
    if (status == floating_bus) {
        char message[80];
        std::snprintf(message, sizeof message, "ERROR: no flash answers at 0x%08X: its status reads 0x%08X",
                      rom_address, status);
        stop_bring_up(message, bring_up_problem::no_flash,
                      "no flash answers in the window at " + hex_address(rom_address));
    }
    (void)read_linear_word(rom_window);
    write_linear_word(rom_window, flash_read_array);
}

}  // namespace

bool memory_bar_base(uint32_t bar, uint32_t& base)
{
    if (bar & io_space_bar)
        return false;
    base = bar & ~memory_bar_flags;
    return true;
}

void bring_up_board()
{
    pci_bios_info bios{};
    if (!pci_bios_present(bios)) {
        std::printf("\n");
        stop_bring_up(no_pci_bios_message, bring_up_problem::no_pci_bios, "no PCI BIOS detected");
    }
    if (bios.mechanism == 0)
        stop_bring_up(no_config_mechanism_message, bring_up_problem::no_mechanism,
                      "the PCI BIOS reports no configuration mechanism");
    std::printf("PCI Config Mechanism: #%d, BIOS version: %d.%d\n", bios.mechanism & 3, bios.major,
                bios.minor);

    std::printf("Searching for Quorvex QV4417 device\r");
    std::fflush(stdout);
    pci_location bridge{};
    if (!pci_find_device(qv4417_vendor_id, qv4417_device_id, 0, bridge))
        stop_bring_up(no_bridge_message, bring_up_problem::no_bridge, "no QV4417 bridge found");
    bridge_bus = bridge.bus;
    bridge_device = bridge.device;
    bridge_function = bridge.function;

    csr_bar = pci_read_config_dword(bridge.bus, bridge.device, bridge.function, csr_base_register);
    std::printf("Found Quorvex QV4417 device on bus:%d, slot:%d\n", bridge_bus, bridge_device);

    const bool real_bridge = host_has_real_bridge();
    rom_address = real_bridge ? claim_real_window(bridge, rom_window) : place_rom_window(rom_window);
    std::printf("Expansion ROM BAR mapped to physical memory at 0x%08X\n", rom_address);

    // Only now, with the region mapped and known to be free, may the bridge
    // start decoding it.
    pci_write_config_dword(bridge.bus, bridge.device, bridge.function, rom_base_register,
                           rom_address | rom_decode_enable);

    // A real bridge's CSR range was taken from the kernel and checked by
    // the host's claim.
    if (!real_bridge && !memory_bar_base(csr_bar, csr_base)) {
        refuse("register 0x10 of the bridge holds " + hex_address(csr_bar) +
                   ", an I/O BAR: its CSRs are not memory and cannot be mapped",
               csr_map_refused_message);
    }
    if (!map_physical(csr_base, csr_window_size, csr_window))
        stop_bring_up(csr_map_refused_message, bring_up_problem::csrs_unmappable,
                      "the bridge's registers at " + hex_address(csr_base) + " could not be mapped");

    std::printf("Searching for flash device\n");
    // The emulated flash is not probed: the window is taken as it is.
    if (real_bridge)
        check_flash_answers();
    flash_window = rom_window;
    std::printf("Flash found at 0x%08x (%d blocks of size 0x%x)\n", rom_address, flash_blocks,
                block_size);

    header_buffer = static_cast<uint8_t*>(std::malloc(header_size));
    if (header_buffer == nullptr)
        stop_bring_up("ERROR: failed to allocate memory", bring_up_problem::out_of_memory, "out of memory");
}

void shut_down_board()
{
    // Failures here change nothing for the user: the program is ending.
    unmap_physical(rom_window, rom_window_size);
    unmap_physical(csr_window, csr_window_size);
}
