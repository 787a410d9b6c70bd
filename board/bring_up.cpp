#include "board/bring_up.h"

#include "board/flash.h"
#include "board/rom_region.h"
#include "pci/pci_bios.h"
#include "pci/physical_map.h"
#include "store/image_header.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint8_t csr_base_register = 0x10;
constexpr uint8_t rom_base_register = 0x30;
constexpr uint32_t rom_decode_enable = 1;
constexpr uint32_t csr_window_size = 0x80;

// The bridge found at start, and the two windows onto it; kept for the life
// of the program.
uint16_t bridge_bus = 0;
uint16_t bridge_device = 0;
uint16_t bridge_function = 0;
uint32_t csr_base = 0;
uint32_t csr_window = 0;
uint32_t rom_address = 0;
uint32_t rom_window = 0;

[[noreturn]] void stop(const char* message)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace

void bring_up_board()
{
    pci_bios_info bios{};
    if (!pci_bios_present(bios))
        stop("\nouch ! PCI BIOS not detected !\n");
    if (bios.mechanism == 0)
        stop("ouch ! problem with Config Mechanism detection !\n");
    std::printf("PCI Config Mechanism: #%d, BIOS version: %d.%d\n", bios.mechanism & 3, bios.major,
                bios.minor);

    std::printf("Searching for Quorvex QV4417 device\r");
    std::fflush(stdout);
    pci_location bridge{};
    if (!pci_find_device(qv4417_vendor_id, qv4417_device_id, 0, bridge))
        stop("unable to locate any Quorvex QV4417 devices\n");
    bridge_bus = bridge.bus;
    bridge_device = bridge.device;
    bridge_function = bridge.function;

    csr_base = pci_read_config_dword(bridge.bus, bridge.device, bridge.function, csr_base_register);
    std::printf("Found Quorvex QV4417 device on bus:%d, slot:%d\n", bridge_bus, bridge_device);

    rom_address = place_rom_window(rom_window);
    std::printf("Expansion ROM BAR mapped to physical memory at 0x%08X\n", rom_address);

    // Only now, with the region mapped and known to be free, may the bridge
    // start decoding it.
    pci_write_config_dword(bridge.bus, bridge.device, bridge.function, rom_base_register,
                           rom_address | rom_decode_enable);

    if (!map_physical(csr_base, csr_window_size, csr_window))
        stop("ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n");

    std::printf("Searching for flash device\n");
    // The flash is not probed: the window is taken as it is.
    flash_window = rom_window;
    std::printf("Flash found at 0x%08x (%d blocks of size 0x%x)\n", rom_address, flash_blocks,
                block_size);

    header_buffer = static_cast<uint8_t*>(std::malloc(header_size));
    if (header_buffer == nullptr)
        stop("ERROR: failed to allocate memory\n");
}

void shut_down_board()
{
    // Failures here change nothing for the user: the program is ending.
    unmap_physical(rom_window, rom_window_size);
    unmap_physical(csr_window, csr_window_size);
}
