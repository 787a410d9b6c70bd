// The emulated bus: a linear word access resolves to its DPMI mapping, then
// to a physical address, which the bridge's ROM window, the bridge's CSRs,
// another device or nothing (the floating bus) answers.
#include "platform/emulated/chips_fast.h"
#include "platform/emulated/state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t occupied_region_size = 0x1000000;

[[noreturn]] void bus_fault(uint32_t linear)
{
    // The trace so far is what tells how the program got here.
    if (emulated.trace_file)
        std::fflush(emulated.trace_file);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: bus fault at linear address 0x%08x\n", emulated.program, linear);
    std::abort();
}

// The offset of linear within the mapping that covers it, which becomes the
// last mapping used; a linear address that no mapping covers, or that is
// not 4-aligned, is a fault of the program.
uint32_t resolve_slowly(uint32_t linear)
{
    if (linear & 3)
        bus_fault(linear);
    for (const emulated_mapping& mapping : emulated.mappings) {
        if (linear - mapping.linear < mapping.size) {
            emulated.last_mapping = mapping;
            return linear - mapping.linear;
        }
    }
    bus_fault(linear);
}

uint32_t physical_address(uint32_t linear)
{
    uint32_t within = linear - emulated.last_mapping.linear;
    if (within >= emulated.last_mapping.size || (within & 3) != 0)
        within = resolve_slowly(linear);
    return emulated.last_mapping.physical + within;
}

void record(char kind, uint32_t offset, uint32_t value)
{
    if (emulated.trace_vector)
        emulated.trace_vector->push_back({kind, offset, value});
    if (emulated.trace_file) {
        static constexpr char digits[] = "0123456789abcdef";
        char line[20];
        line[0] = kind;
        line[1] = ' ';
        line[10] = ' ';
        line[19] = '\n';
        for (int i = 0; i < 8; ++i) {
            line[2 + i] = digits[(offset >> (28 - 4 * i)) & 0xF];
            line[11 + i] = digits[(value >> (28 - 4 * i)) & 0xF];
        }
        // One thread only: no stream locking needed.
        if (fwrite_unlocked(line, 1, sizeof line, emulated.trace_file) != sizeof line && emulated.trace_error == 0)
            emulated.trace_error = errno;
    }
}

// Reads outside the decoded ROM window.
uint32_t read_elsewhere(uint32_t physical)
{
    if (emulated.bridge_present && physical - emulated_csr_base < csr_window_size)
        return 0;
    for (uint32_t region : emulated.faults.occupied) {
        if (physical - region < occupied_region_size)
            return 0;
    }
    return floating_bus;
}

}  // namespace

void update_emulated_window()
{
    emulated.window_base = emulated.rom_register & ~rom_decode_enable;
    const bool decoding = emulated.bridge_present && (emulated.rom_register & rom_decode_enable) != 0;
    emulated.window_size = decoding ? rom_window_size : 0;
}

uint32_t emulated_read_word(uint32_t linear)
{
    const uint32_t physical = physical_address(linear);
    const uint32_t offset = physical - emulated.window_base;
    if (offset >= emulated.window_size)
        return read_elsewhere(physical);
    ++(flash_chips_busy() ? emulated.clock.busy_accesses : emulated.clock.reads);
    const uint32_t value = offset < emulated_flash_size ? read_flash_chips(offset) : floating_bus;
    if (emulated.tracing)
        record('R', offset, value);
    return value;
}

void emulated_write_word(uint32_t linear, uint32_t value)
{
    const uint32_t physical = physical_address(linear);
    const uint32_t offset = physical - emulated.window_base;
    // Writes anywhere but the window vanish: the CSRs' inner working is
    // not part of this machine.
    if (offset >= emulated.window_size)
        return;
    ++(flash_chips_busy() ? emulated.clock.busy_accesses : emulated.clock.writes);
    if (offset < emulated_flash_size)
        write_flash_chips(offset, value);
    if (emulated.tracing)
        record('W', offset, value);
}
