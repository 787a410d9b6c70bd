// The emulated PC's PCI BIOS (int 1Ah, AH = B1h): present, find device and
// the configuration dword accesses, over a bus with one QV4417 bridge.
#include "platform/emulated/state.h"
#include "platform/pci_bios_codes.h"

namespace {

constexpr uint16_t bad_vendor = 0xFFFF;
// Device ID in the upper half and vendor ID in the lower, as register 0 reads.
constexpr uint32_t bridge_identity = uint32_t{qv4417_device_id} << 16 | qv4417_vendor_id;
constexpr uint32_t id_register = 0x00;
constexpr uint32_t last_register = 0xFC;
constexpr uint32_t absent_device_word = 0xFFFFFFFF;

// Both helpers keep the register's upper bits, since the BIOS answers only in its low byte or
// half.
uint32_t with_low_byte(uint32_t word, uint8_t byte) { return (word & 0xFFFFFF00) | byte; }
uint32_t with_low_half(uint32_t word, uint32_t half) { return (word & 0xFFFF0000) | (half & 0xFFFF); }

void answer(register_block& registers, uint8_t code)
{
    // The code goes in AH; carry is set for every code but success.
    registers.eax = (registers.eax & 0xFFFF00FF) | uint32_t{code} << 8;
    registers.carry = code == pci_successful ? 0 : 1;
}

uint8_t bridge_device_function()
{
    const emulated_faults& f = emulated.faults;
    // Device in bits 7 to 3, function in bits 2 to 0: device 12, function 0 gives 0x60.
    return static_cast<uint8_t>((f.bridge_device & 0x1F) << 3 | (f.bridge_function & 7));
}

// BH = bus, BL = device and function: is that the bridge?
bool addresses_bridge(const register_block& registers)
{
    return emulated.bridge_present && (registers.ebx >> 8 & 0xFF) == emulated.faults.bridge_bus &&
           (registers.ebx & 0xFF) == bridge_device_function();
}

// Every other bridge register reads 0.
uint32_t read_bridge_register(uint32_t reg)
{
    switch (reg) {
    case id_register:
        return bridge_identity;
    case csr_base_register:
        return emulated_csr_base;
    case rom_base_register:
        return emulated.rom_register;
    default:
        return 0;
    }
}

void present(register_block& registers)
{
    const emulated_faults& f = emulated.faults;
    // AX gets the mechanism. BX gets the version with the major in BH: with the defaults 2 and 16,
    // BX becomes 0x0210.
    registers.eax = with_low_half(registers.eax, f.pci_mechanism);
    registers.ebx = with_low_half(registers.ebx, uint32_t{f.pci_major} << 8 | f.pci_minor);
    // The last bus is the bridge's, the only bus there is.
    registers.ecx = with_low_byte(registers.ecx, emulated.bridge_present ? f.bridge_bus : 0);
    registers.edx = pci_bios_signature;
    registers.carry = 0;
}

void find_device(register_block& registers)
{
    const uint16_t device = static_cast<uint16_t>(registers.ecx);
    const uint16_t vendor = static_cast<uint16_t>(registers.edx);
    const uint16_t index = static_cast<uint16_t>(registers.esi);
    // Vendor FFFFh is refused before any search.
    if (vendor == bad_vendor) {
        answer(registers, pci_bad_vendor_id);
        return;
    }
    // Only index 0 is found, since the bus holds one bridge.
    if (!emulated.bridge_present || vendor != qv4417_vendor_id || device != qv4417_device_id ||
        index != 0) {
        answer(registers, pci_device_not_found);
        return;
    }
    registers.ebx = with_low_half(registers.ebx, uint32_t{emulated.faults.bridge_bus} << 8 | bridge_device_function());
    answer(registers, pci_successful);
}

bool good_register(uint32_t reg) { return reg % 4 == 0 && reg <= last_register; }

void read_config(register_block& registers)
{
    const uint32_t reg = registers.edi & 0xFFFF;
    if (!good_register(reg) || emulated.faults.config_read_refused) {
        answer(registers, pci_bad_register_number);
        return;
    }
    // Anything but the bridge reads all ones, yet the call still succeeds.
    registers.ecx = addresses_bridge(registers) ? read_bridge_register(reg) : absent_device_word;
    answer(registers, pci_successful);
}

void write_config(register_block& registers)
{
    const uint32_t reg = registers.edi & 0xFFFF;
    if (!good_register(reg) || emulated.faults.config_write_refused) {
        answer(registers, pci_bad_register_number);
        return;
    }
    // Only the ROM base register takes a value; the CSR base is fixed.
    if (addresses_bridge(registers) && reg == rom_base_register) {
        // Only rom_register_bits are kept; the window is then decoded anew from the register.
        emulated.rom_register = registers.ecx & rom_register_bits;
        update_emulated_window();
    }
    answer(registers, pci_successful);
}

}  // namespace

void answer_emulated_pci_bios(register_block& registers)
{
    // Only AH = B1h calls reach the PCI services.
    if ((registers.eax >> 8 & 0xFF) != pci_function_id) {
        // The BIOS's other services (the clock) are not emulated.
        registers.carry = 1;
        return;
    }
    // With no_pci_bios, every B1h call answers as unsupported.
    if (emulated.faults.no_pci_bios) {
        answer(registers, pci_func_not_supported);
        return;
    }
    switch (registers.eax & 0xFF) {
    case pci_function_bios_present:
        present(registers);
        break;
    case pci_function_find_device:
        find_device(registers);
        break;
    case pci_function_read_config_dword:
        read_config(registers);
        break;
    case pci_function_write_config_dword:
        write_config(registers);
        break;
    default:
        answer(registers, pci_func_not_supported);
        break;
    }
}
