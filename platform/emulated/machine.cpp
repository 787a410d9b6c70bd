// The emulated machine as a host: its software interrupts and its bus, and
// the installing of a fresh machine.
#include "platform/emulated/state.h"

emulated_state emulated;

namespace {

constexpr uint8_t pci_bios_interrupt = 0x1A;
constexpr uint8_t dpmi_interrupt = 0x31;
constexpr uint32_t first_linear = 0x00400000;

void emulated_software_interrupt(uint8_t vector, register_block& registers)
{
    switch (vector) {
    case pci_bios_interrupt:
        answer_emulated_pci_bios(registers);
        break;
    case dpmi_interrupt:
        answer_emulated_dpmi(registers);
        break;
    default:
        // No other BIOS or DOS extender service exists here.
        registers.carry = 1;
        break;
    }
}

constexpr host_operations emulated_host = {
    emulated_software_interrupt,
    emulated_read_word,
    emulated_write_word,
};

}  // namespace

void install_emulated_machine_with_file(uint8_t* flash, const emulated_faults& faults, std::FILE* trace_file)
{
    const char* program = emulated.program;
    emulated = emulated_state{};
    emulated.program = program;
    emulated.flash = flash;
    emulated.faults = faults;
    // Without its flash the board is not on the bus at all.
    emulated.bridge_present = !faults.no_bridge && flash != nullptr;
    emulated.next_linear = first_linear;
    emulated.trace_file = trace_file;
    emulated.tracing = trace_file != nullptr;
    update_emulated_window();
    reset_flash_chips();
    install_host(&emulated_host);
}

void install_emulated_machine(uint8_t* flash, const emulated_faults& faults, std::vector<bus_access>* trace)
{
    install_emulated_machine_with_file(flash, faults, nullptr);
    emulated.trace_vector = trace;
    emulated.tracing = trace != nullptr;
}
