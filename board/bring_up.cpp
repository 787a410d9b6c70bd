#include "board/bring_up.h"

#include "board/flash.h"
#include "board/rom_region.h"
#include "pci/pci_bios.h"
#include "pci/physical_map.h"
#include "platform/platform.h"
#include "store/image_header.h"

#include <cstdio>
#include <cstdlib>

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

[[noreturn]] void stop(const char* message)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace

int memory_bar_base(uint32_t bar, uint32_t& base)
{
    if (bar & io_space_bar)
        return 0;
    base = bar & ~memory_bar_flags;
    return 1;
}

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

    csr_bar = pci_read_config_dword(bridge.bus, bridge.device, bridge.function, csr_base_register);
    std::printf("Found Quorvex QV4417 device on bus:%d, slot:%d\n", bridge_bus, bridge_device);

    rom_address = place_rom_window(bridge, rom_window);
    std::printf("Expansion ROM BAR mapped to physical memory at 0x%08X\n", rom_address);

    // Only now, with the region mapped and known to be free, may the bridge
    // start decoding it.
    pci_write_config_dword(bridge.bus, bridge.device, bridge.function, rom_base_register,
                           rom_address | rom_decode_enable);

    if (!memory_bar_base(csr_bar, csr_base)) {
        std::fprintf(stderr,
                     "%s: register 0x10 of the bridge holds 0x%08X, an I/O BAR: its CSRs are not "
                     "memory and cannot be mapped\n",
                     program_name(), csr_bar);
        std::fflush(stderr);
        stop("ouch ! unable to allocate DPMI memory to map QV4417 CSR's\n");
    }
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
