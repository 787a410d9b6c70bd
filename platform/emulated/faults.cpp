// The fault list of MLOX640_FAULTS: comma-separated words, each a fault
// without a value or NAME=VALUE.
#include "platform/emulated/machine.h"
#include "platform/emulated/setting_words.h"

#include <charconv>
#include <string_view>

namespace {

constexpr uint32_t most_busy_reads = 1000000;

// A whole decimal number from 0 to limit, nothing else.
bool parse_decimal(std::string_view text, uint32_t limit, uint32_t& value)
{
    // Ten digits is the most a 32-bit value needs. Leading zeros count toward the ten, so
    // "00000000001" is refused.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Digits build up in 64 bits, so a value above the limit, such as 4294967296 against
        // 0xFFFFFFFF, is caught by the check below instead of wrapping.
        number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    if (number > limit)
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// The limit defaults to a byte's full range; the device and function fields pass 31 and 7.
bool parse_byte(std::string_view text, uint8_t& byte, uint32_t limit = 255)
{
    uint32_t value = 0;
    if (!parse_decimal(text, limit, value))
        return false;
    byte = static_cast<uint8_t>(value);
    return true;
}

// A 32-bit hexadecimal address, with or without 0x.
bool parse_address(std::string_view text, uint32_t& address)
{
    // The prefix is stripped only when a digit could follow it. "0x" alone stays, and from_chars
    // then stops at the x, so it fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty() || text.size() > 8)
        return false;
    // The end must reach the text's end, so trailing characters such as "12g" fail.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), address, 16);
    return error == std::errc{} && end == text.data() + text.size();
}

// One hexadecimal digit from 1 to f: bit j is lane j.
bool parse_lanes(std::string_view text, uint8_t& lanes)
{
    if (text.size() != 1)
        return false;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + 1, value, 16);
    // Zero is refused: a fault on no lane would name no chip.
    if (error != std::errc{} || end != text.data() + 1 || value == 0)
        return false;
    lanes = static_cast<uint8_t>(value);
    return true;
}

// L or L@B.
bool parse_lane_fault(std::string_view text, lane_fault& fault)
{
    // Without '@', at is npos and substr takes the whole text as the lanes.
    const std::size_t at = text.find('@');
    if (!parse_lanes(text.substr(0, at), fault.lanes))
        return false;
    // Block -1 stands until a block number is given, so plain "3" faults lanes 0 and 1 in every
    // block.
    fault.block = -1;
    if (at == std::string_view::npos)
        return true;
    uint32_t block = 0;
    // "3@" fails here because its block text is empty; "3@16" fails the limit.
    if (!parse_decimal(text.substr(at + 1), 15, block))
        return false;
    fault.block = static_cast<int>(block);
    return true;
}

// BUS:DEVICE.FUNCTION
bool parse_location(std::string_view text, emulated_faults& faults)
{
    const std::size_t colon = text.find(':');
    const std::size_t dot = text.find('.');
    // The first dot must come after the colon, so "0.12:3" is refused.
    if (colon == std::string_view::npos || dot == std::string_view::npos || dot < colon)
        return false;
    // "0:12.0" gives bus 0, device 12, function 0. A failed part may leave earlier fields written,
    // which only touches parse_faults' copy.
    return parse_byte(text.substr(0, colon), faults.bridge_bus) &&
           parse_byte(text.substr(colon + 1, dot - colon - 1), faults.bridge_device, 31) &&
           parse_byte(text.substr(dot + 1), faults.bridge_function, 7);
}

// MAJOR.MINOR
bool parse_version(std::string_view text, emulated_faults& faults)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return false;
    return parse_byte(text.substr(0, dot), faults.pci_major) && parse_byte(text.substr(dot + 1), faults.pci_minor);
}

// Each named flag fault sets one bool member of emulated_faults through a member pointer.
struct flag_fault {
    std::string_view name;
    bool emulated_faults::*flag;
};

constexpr flag_fault flag_faults[] = {
    {"no-pci-bios", &emulated_faults::no_pci_bios},
    {"no-bridge", &emulated_faults::no_bridge},
    {"config-read-refused", &emulated_faults::config_read_refused},
    {"config-write-refused", &emulated_faults::config_write_refused},
    {"rom-map-refused", &emulated_faults::rom_map_refused},
    {"csr-map-refused", &emulated_faults::csr_map_refused},
};

struct valued_fault {
    std::string_view name;
    std::string_view expected;  // what a good value looks like, for the message
    bool (*parse)(std::string_view value, emulated_faults& faults);
};

// Faults kept in a list append one entry per word, so repeating one adds to it. Stuck ORs its
// lanes into what is there. The others overwrite, so the last word wins.
const valued_fault valued_faults[] = {
    {"pci-mechanism", "a decimal byte",
     [](std::string_view v, emulated_faults& f) { return parse_byte(v, f.pci_mechanism); }},
    {"pci-version", "MAJOR.MINOR, decimal bytes", parse_version},
    {"bridge-at", "BUS:DEVICE.FUNCTION, decimal, device up to 31, function up to 7", parse_location},
    {"occupied", "a hexadecimal 32-bit physical address",
     [](std::string_view v, emulated_faults& f) {
         uint32_t address = 0;
         if (!parse_address(v, address))
             return false;
         f.occupied.push_back(address);
         return true;
     }},
    {"program-error", "L or L@B: lanes 1 to f in hex, block 0 to 15",
     [](std::string_view v, emulated_faults& f) {
         lane_fault fault;
         if (!parse_lane_fault(v, fault))
             return false;
         f.program_error.push_back(fault);
         return true;
     }},
    {"erase-error", "L or L@B: lanes 1 to f in hex, block 0 to 15",
     [](std::string_view v, emulated_faults& f) {
         lane_fault fault;
         if (!parse_lane_fault(v, fault))
             return false;
         f.erase_error.push_back(fault);
         return true;
     }},
    {"lost-write", "L or L@B: lanes 1 to f in hex, block 0 to 15",
     [](std::string_view v, emulated_faults& f) {
         lane_fault fault;
         if (!parse_lane_fault(v, fault))
             return false;
         f.lost_write.push_back(fault);
         return true;
     }},
    {"stuck", "lanes 1 to f in hex",
     [](std::string_view v, emulated_faults& f) {
         uint8_t lanes = 0;
         if (!parse_lanes(v, lanes))
             return false;
         f.stuck |= lanes;
         return true;
     }},
    {"kill-after-programs", "a decimal count of word programs from 1 to 4294967295",
     [](std::string_view v, emulated_faults& f) {
         // Zero is refused because it means never. The parsed value is already stored, but only in
         // the copy that a failure discards.
         return parse_decimal(v, 0xFFFFFFFF, f.kill_after_programs) && f.kill_after_programs > 0;
     }},
    {"busy", "a decimal count of status reads from 0 to 1000000",
     [](std::string_view v, emulated_faults& f) { return parse_decimal(v, most_busy_reads, f.busy); }},
};

// The name is the text before the first '=', or the whole word. Flags are tried first, and a flag
// given any value, even an empty one, is an error.
bool parse_word(std::string_view word, emulated_faults& faults, std::string& error)
{
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    for (const flag_fault& fault : flag_faults) {
        if (name != fault.name)
            continue;
        if (equals != std::string_view::npos) {
            error = std::string(word) + ": " + std::string(name) + " takes no value";
            return false;
        }
        faults.*fault.flag = true;
        return true;
    }
    for (const valued_fault& fault : valued_faults) {
        if (name != fault.name)
            continue;
        // A valued name without '=', or with a value its parser refuses, reports the form the
        // value should take.
        if (equals == std::string_view::npos || !fault.parse(word.substr(equals + 1), faults)) {
            error = std::string(word) + ": expected " + std::string(name) + "=" + std::string(fault.expected);
            return false;
        }
        return true;
    }
    error = "unknown fault " + std::string(word);
    return false;
}

}  // namespace

bool parse_faults(const std::string& text, emulated_faults& faults, std::string& error)
{
    // Parsing works on a copy that starts from the faults passed in. A bad word therefore leaves
    // faults untouched, and good words add to what was there. Empty text changes nothing and
    // succeeds.
    emulated_faults parsed = faults;
    std::string_view rest = text;
    for (std::string_view word; next_setting_word(rest, word);) {
        if (!parse_word(word, parsed, error))
            return false;
    }
    faults = parsed;
    return true;
}
