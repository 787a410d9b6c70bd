/*
 * Runs bring-up's discovery without writing anything, and prints each finding. report_probe checks
 * the PCI BIOS and its configuration mechanism, finds the bridge and decodes register 0x10, then
 * takes one of two paths. With a real bridge on the host, probe_claim runs the host's claim
 * checks. Otherwise probe_window runs the shared region search, printing each candidate through
 * show_region. Each path then checks the CSR range with probe_csrs. Every refusal goes through
 * fail, which prints bring-up's own message; probe_board hands the result to finish_program, so a
 * report that could not be written still ends with status 1.
 */
#include "board/probe.h"

#include "board/bring_up.h"
#include "board/bring_up_messages.h"
#include "board/program_end.h"
#include "board/rom_region.h"
#include "pci/pci_bios.h"
#include "pci/physical_map.h"
#include "platform/platform.h"

#include <cstdio>
#include <string>

namespace {

// The type bits of a memory BAR: 64-bit when they read 2.
constexpr uint32_t memory_bar_type = 0x6;
// The type field lies in bits 1 and 2, so the value 2 there reads as 0x4 once masked with
// memory_bar_type.
constexpr uint32_t memory_bar_64 = 0x4;

// Always returns false, so that a check can end with return fail(...).
bool fail(const char* message)
{
    std::printf("bring-up would stop with: %s\n", message);
    std::fflush(stdout);
    return false;
}

// The probe's line for each candidate the search tried.
void show_region(uint32_t candidate, region_state state, const std::string& why)
{
    switch (state) {
    case region_state::free:
        std::printf("region 0x%08X: free\n", candidate);
        break;
    case region_state::unmappable:
        std::printf("region 0x%08X: the mapping was refused\n", candidate);
        break;
    case region_state::answers:
        std::printf("region 0x%08X: passed over: in use, %s\n", candidate, why.c_str());
        break;
    }
}

// Chooses the window with bring-up's search; returns true with the address
// when a region is free, after unmapping it again.
bool probe_window(uint32_t& address)
{
    std::printf("window: first candidate 0x%08X: the fixed address\n", rom_first_candidate);
    uint32_t candidate = 0;
    uint32_t window = 0;
    // On free the search leaves the chosen region mapped at window; it is unmapped here because
    // the probe keeps nothing.
    switch (search_rom_region(candidate, window, show_region)) {
    case region_state::free:
        unmap_physical(window, rom_window_size);
        address = candidate;
        return true;
    case region_state::unmappable:
        return fail(rom_map_refused_message);
    // A search that ends on a region in use breaks out to the no-region failure below.
    case region_state::answers:
        break;
    }
    return fail(no_rom_region_message);
}

// A real bridge: the host's checks as bring-up runs them, writing nothing.
// Returns true with the window and the CSR base when bring-up would go on.
bool probe_claim(const pci_location& bridge, bridge_resources& resources)
{
    std::string why;
    // Each refusal prints claim_bridge's reason under the part it concerns, then bring-up's
    // message for that part.
    switch (claim_bridge(bridge.bus, bridge.device, bridge.function, resources, why)) {
    case bridge_claim::ready:
        break;
    case bridge_claim::refused:
        std::printf("refused: %s\n", why.c_str());
        return fail(rom_map_refused_message);
    case bridge_claim::no_window:
        std::printf("window: %s\n", why.c_str());
        return fail(no_rom_region_message);
    case bridge_claim::csrs_refused:
        std::printf("CSRs: %s\n", why.c_str());
        return fail(csr_map_refused_message);
    }
    std::printf("window: 0x%08X, the kernel's expansion-ROM range\n", resources.window);
    // The window comes from the kernel's range, yet the host may still refuse to map it, so that
    // is checked on its own.
    if (host_refuses_mapping(resources.window, rom_window_size, why)) {
        std::printf("window: the mapping would be refused: %s\n", why.c_str());
        return fail(rom_map_refused_message);
    }
    return true;
}

// Checks that the CSR range at base can be mapped, by mapping it
// (read-only).
bool probe_csrs(uint32_t base)
{
    std::string why;
    // The host's check comes first, so that its reason can be printed; a mapping that fails anyway
    // is still reported, without a reason.
    if (host_refuses_mapping(base, csr_window_size, why)) {
        std::printf("CSRs: the mapping would be refused: %s\n", why.c_str());
        return fail(csr_map_refused_message);
    }
    uint32_t linear = 0;
    if (!map_physical(base, csr_window_size, linear)) {
        std::printf("CSRs: the mapping was refused\n");
        return fail(csr_map_refused_message);
    }
    // Unmapped at once: the mapping only shows that it can be made.
    unmap_physical(linear, csr_window_size);
    std::printf("CSRs: can be mapped\n");
    return true;
}

// What the probe finds, printed; the exit status.
int report_probe()
{
    std::printf("probe: bring-up's discovery only; nothing is written\n");
    pci_bios_info bios{};
    if (!pci_bios_present(bios)) {
        std::printf("PCI BIOS: not detected\n");
        fail(no_pci_bios_message);
        tell_bring_up_problem(bring_up_problem::no_pci_bios, "no PCI BIOS detected");
        return 1;
    }
    if (bios.mechanism == 0) {
        std::printf("PCI BIOS: version %d.%d, no config mechanism\n", bios.major, bios.minor);
        fail(no_config_mechanism_message);
        tell_bring_up_problem(bring_up_problem::no_mechanism, "the PCI BIOS reports no configuration mechanism");
        return 1;
    }
    // Only the two low bits of mechanism are printed as the mechanism number.
    std::printf("PCI BIOS: config mechanism #%d, version %d.%d\n", bios.mechanism & 3, bios.major,
                bios.minor);

    pci_location bridge{};
    // Index 0: only the first matching bridge is looked at.
    if (!pci_find_device(qv4417_vendor_id, qv4417_device_id, 0, bridge)) {
        std::printf("bridge: none found\n");
        fail(no_bridge_message);
        tell_bring_up_problem(bring_up_problem::no_bridge, "no QV4417 bridge found");
        return 1;
    }
    std::printf("bridge: Quorvex QV4417 on bus %d, slot %d, function %d\n", bridge.bus,
                bridge.device, bridge.function);
    std::fflush(stdout);
    uint32_t bar =
        pci_read_config_dword(bridge.bus, bridge.device, bridge.function, csr_base_register);
    uint32_t base = 0;
    // memory_bar_base fails for an I/O BAR, which the last branch reports. For a 64-bit BAR the
    // upper half is joined above base: upper 0x1 and base 0xF0000000 give 0x1F0000000, which is
    // out of 32-bit reach.
    if (memory_bar_base(bar, base) && (bar & memory_bar_type) == memory_bar_64) {
        // A 64-bit BAR: register 0x14 holds the address's upper half.
        const uint32_t upper = pci_read_config_dword(bridge.bus, bridge.device, bridge.function,
                                                     csr_base_register + 4);
        const uint64_t full = uint64_t{upper} << 32 | base;
        std::printf("register 0x10: 0x%08X, a 64-bit memory BAR (register 0x14: 0x%08X): CSRs at "
                    "0x%llX-0x%llX%s\n",
                    bar, upper, static_cast<unsigned long long>(full),
                    static_cast<unsigned long long>(full + (csr_window_size - 1)),
                    upper != 0 ? ", above 4 GB: they cannot be reached" : "");
    } else if (memory_bar_base(bar, base))
        std::printf("register 0x10: 0x%08X, a memory BAR: CSRs at 0x%08X-0x%08X\n", bar, base,
                    base + (csr_window_size - 1));
    else
        std::printf("register 0x10: 0x%08X, an I/O BAR\n", bar);

    bool window_ok = false;
    bool csrs_ok = false;
    uint32_t address = 0;
    // With a real bridge, the window and the CSR base come from claim_bridge's resources, not from
    // the register read above, and the CSRs are probed only when the window passed.
    if (host_has_real_bridge()) {
        report_bridges(qv4417_vendor_id, qv4417_device_id, stdout);
        bridge_resources resources;
        window_ok = probe_claim(bridge, resources);
        address = resources.window;
        if (window_ok) {
            // The window address with rom_decode_enable ORed in, as bring-up would write it; here
            // it is only printed.
            std::printf("register 0x30: would be written 0x%08X\n", address | rom_decode_enable);
            csrs_ok = probe_csrs(resources.csr_base);
        }
    } else {
        // Both halves are looked at even when the first fails, so that one
        // run shows every refusal.
        window_ok = probe_window(address);
        if (window_ok)
            std::printf("register 0x30: would be written 0x%08X\n", address | rom_decode_enable);
        if (memory_bar_base(bar, base)) {
            csrs_ok = probe_csrs(base);
        } else {
            std::printf("CSRs: refused, register 0x10 is an I/O BAR: the CSRs are not memory\n");
            fail(csr_map_refused_message);
        }
    }
    // Bring-up succeeds only when both the window and the CSRs pass.
    std::printf(window_ok && csrs_ok ? "bring-up would succeed\n" : "bring-up would fail\n");
    std::fflush(stdout);
    return window_ok && csrs_ok ? 0 : 1;
}

}  // namespace

int probe_board(const char* program)
{
    // true starts the host looking only, so no configuration or flash write can happen during the
    // probe.
    start_platform(program, true);
    tell_emulated_board();
    return finish_program(report_probe());
}
