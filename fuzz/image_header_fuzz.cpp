// write_image_header over arbitrary AIF words, image numbers, masks,
// lengths, seeds, noboot values and names (any bytes, any length), into an
// erased block. The header that reaches the flash is checked field by field
// against the header layout and the entry instruction forms, its words with
// the seed must sum to 0, and no other flash byte may change. A refused
// non-executable image must leave the flash erased.
#include "fuzz/fuzz_board.h"

#include "store/image_header.h"
#include "store/image_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t block_bytes = 0x40000;
// 44 AIF bytes, block, number, mask, length, seed, noboot; the name follows.
constexpr std::size_t fixed_bytes = 44 + 1 + 4 + 4 + 4 + 4 + 1;

uint32_t word_of(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The physical offset of a header byte: block 0's 32-byte halves are
// exchanged on the bus.
std::size_t physical(std::size_t block, std::size_t at)
{
    return block * block_bytes + (block == 0 ? at ^ 32 : at);
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "write_image_header: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silence_standard_output();
    open_fuzz_board();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    if (input.size() < fixed_bytes)
        input.resize(fixed_bytes, 0);
    const uint8_t* aif = input.data();
    const std::size_t block = input[44] % 16;
    const int32_t number = static_cast<int32_t>(word_of(&input[45]));
    const uint32_t mask = word_of(&input[49]);
    const int32_t length = static_cast<int32_t>(word_of(&input[53]));
    const uint32_t seed = word_of(&input[57]);
    const int noboot = input[61];
    std::vector<char> name(input.begin() + fixed_bytes, input.end());
    name.push_back('\0');

    const int32_t offset = static_cast<int32_t>(block * block_bytes);
    const int32_t result = write_image_header(offset, aif, number, name.data(), mask, length, seed, noboot);
    std::fflush(stdout);

    const uint32_t w = word_of(aif + 0x0C);
    const uint32_t base = word_of(aif + 0x28);
    const bool executable = (w & 0x0A000000) == 0x0A000000;
    const bool in_flash = base > 0x41000000 && base < 0x413FFFFF;
    const bool refused = !executable && in_flash && (base & 0xFFFFFF) != static_cast<uint32_t>(offset) + 0xC0;

    uint8_t header[64];
    for (std::size_t at = 0; at < 64; ++at)
        header[at] = fuzz_flash[physical(block, at)];
    if (refused) {
        if (result != -1)
            fail("a mismatched image base was not refused");
        if (std::any_of(header, header + 64, [](uint8_t b) { return b != 0xFF; }))
            fail("a refused header changed the flash");
    } else {
        if (result != offset + 64)
            fail("the result is not the offset past the header");
        const uint32_t entry = executable ? 0xEB00000Eu
                               : in_flash ? 0xEB000000u + ((w + 0xB8u) >> 2)
                                          : 0xE1A00000u;
        if (word_of(header) != entry) {
            std::fprintf(stderr, "entry instruction 0x%08x, expected 0x%08x\n", word_of(header), entry);
            fail("wrong entry instruction");
        }
        if (header[4] != static_cast<uint8_t>(number) || header[5] != 0x55 || header[6] != 0xAA ||
            header[7] != 0x00)
            fail("wrong number or signature");
        if (word_of(header + 8) != mask || word_of(header + 16) != static_cast<uint32_t>(length) + 64 ||
            word_of(header + 36) != (static_cast<uint32_t>(noboot) & 1))
            fail("wrong mask, length or flags");
        const std::size_t name_length = std::min<std::size_t>(std::strlen(name.data()), 16);
        for (std::size_t i = 0; i < 16; ++i) {
            const uint8_t want = i < name_length ? static_cast<uint8_t>(name[i]) : ' ';
            if (header[20 + i] != want)
                fail("wrong name field");
        }
        for (std::size_t at = 40; at < 64; ++at)
            if (header[at] != 0)
                fail("reserved words not 0");
        uint32_t sum = seed;
        for (std::size_t at = 0; at < 64; at += 4)
            sum += word_of(header + at);
        if (sum != 0)
            fail("header words and seed do not sum to 0");
        if (std::memcmp(header, header_buffer, 64) != 0)
            fail("the header buffer differs from the flash");
    }

    // Nothing but the header may have changed: erase it back, then the
    // whole flash must read as erased.
    for (std::size_t at = 0; at < 64; ++at)
        fuzz_flash[physical(block, at)] = 0xFF;
    static const std::vector<uint8_t> erased(fuzz_flash.size(), 0xFF);
    if (std::memcmp(fuzz_flash.data(), erased.data(), erased.size()) != 0)
        fail("a byte outside the header changed");
    return 0;
}
