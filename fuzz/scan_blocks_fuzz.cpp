// scan_blocks, List and ListBlocks over arbitrary flash contents: the input
// fills the 64-byte headers of blocks 0 to 15 in turn (numbers, signatures,
// masks, lengths, names, any bytes), and what is left of it the data words
// of block 0 behind its header. The block map is checked against the scan
// rules worked out directly from the headers.
#include "fuzz/fuzz_board.h"

#include "board/flash.h"
#include "shell/maintenance_commands.h"
#include "store/image_header.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t block_bytes = 0x40000;
constexpr std::size_t header_bytes = 16 * 64;
constexpr std::size_t most_data_bytes = 4096;

// Block 0's first 64 bytes have their 32-byte halves exchanged on the bus.
std::size_t physical(std::size_t offset) { return offset < 64 ? offset ^ 32 : offset; }

uint32_t word_of(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The owner of each block as the scan rules give it: blocks in order; a
// header with the signature in a block nobody has claimed yet claims every
// block of its mask that is still free.
std::array<uint8_t, 16> expected_map(const std::array<std::array<uint8_t, 64>, 16>& headers)
{
    std::array<uint8_t, 16> owner;
    owner.fill(255);
    for (int block = 0; block < 16; ++block) {
        const uint8_t* h = headers[static_cast<std::size_t>(block)].data();
        if (!(h[5] == 0x55 && h[6] == 0xAA && h[7] == 0x00) || owner[static_cast<std::size_t>(block)] != 255)
            continue;
        const uint32_t mask = word_of(h + 8);
        for (int b = 0; b < 16; ++b)
            if ((mask >> b & 1) != 0 && owner[static_cast<std::size_t>(b)] == 255)
                owner[static_cast<std::size_t>(b)] = h[4];
    }
    return owner;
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
    std::array<std::array<uint8_t, 64>, 16> headers;
    for (auto& h : headers)
        h.fill(0xFF);
    for (std::size_t i = 0; i < size && i < header_bytes; ++i) {
        const std::size_t block = i / 64, at = i % 64;
        headers[block][at] = data[i];
        fuzz_flash[block * block_bytes + (block == 0 ? physical(at) : at)] = data[i];
    }
    std::size_t data_bytes = 0;
    if (size > header_bytes) {
        data_bytes = std::min(size - header_bytes, most_data_bytes);
        std::memcpy(fuzz_flash.data() + 64, data + header_bytes, data_bytes);
    }

    scan_blocks();
    const std::array<uint8_t, 16> expected = expected_map(headers);
    if (block_map != expected) {
        std::fprintf(stderr, "block map differs from the scan rules at block");
        for (int b = 0; b < 16; ++b)
            if (block_map[static_cast<std::size_t>(b)] != expected[static_cast<std::size_t>(b)])
                std::fprintf(stderr, " %d (%d, expected %d)", b, block_map[static_cast<std::size_t>(b)],
                             expected[static_cast<std::size_t>(b)]);
        std::fprintf(stderr, "\n");
        std::abort();
    }
    cmd_list();
    cmd_list_blocks();
    std::fflush(stdout);

    // Back to erased flash for the next input.
    for (std::size_t block = 0; block < 16; ++block)
        std::memset(fuzz_flash.data() + block * block_bytes, 0xFF, 64);
    std::memset(fuzz_flash.data() + 64, 0xFF, data_bytes);
    return 0;
}
