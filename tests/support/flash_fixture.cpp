/*
 * Prepares an emulated board for each test and gives direct access to its flash bytes.
 * open_flash_board installs the emulated machine over an erased byte vector. It then maps and
 * enables the expansion ROM window at the address the tests expect, and resets the store's globals
 * (flash_window, header_buffer, block_map, image_starts) so nothing carries over between tests.
 * put_flash_word and flash_word_at go through physical_offset, which exchanges the two 32-byte
 * halves of the first 64 bytes of the flash. put_image builds header and data words, checksums
 * them and lays them through its mask's blocks, matching the layout a writer is expected to
 * produce.
 */
#include "tests/support/flash_fixture.h"

#include "board/flash.h"
#include "board/flash_health.h"
#include "pci/pci_bios.h"
#include "pci/physical_map.h"
#include "store/image_header.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t rom_physical = 0xB0000000;
constexpr uint32_t rom_window_size = 0x1000000;
// 0x30 is the expansion ROM base address register in a PCI type 0 configuration header.
constexpr uint8_t rom_base_register = 0x30;

}  // namespace

void open_flash_board(flash_board& board, const emulated_faults& faults, bool traced)
{
    // 0xFF throughout is erased flash.
    board.flash.assign(emulated_flash_size, 0xFF);
    board.trace.clear();
    install_emulated_machine(board.flash.data(), faults, traced ? &board.trace : nullptr);
    uint32_t window = 0;
    ASSERT_EQ(map_physical(rom_physical, rom_window_size, window), 1);
    // Bus 0, slot 12, function 0. Setting bit 0 of the ROM base register enables decoding of the
    // window.
    pci_write_config_dword(0, 12, 0, rom_base_register, rom_physical | 1);
    flash_window = window;
    header_buffer = board.header.data();
    block_map.fill(free_block);
    // A fresh map: every block free and no image starts recorded.
    image_starts = 0;
    // A new machine: no poll has run out on it.
    forget_flash_not_responding();
    // Drops any accesses the set-up made once tracing began, so a test sees only its own.
    board.trace.clear();
}

uint32_t physical_offset(int32_t offset)
{
    // Logical 0 maps to physical 32, logical 40 to 8, and logical 100 stays 100. Masking with ~3
    // aligns to a word, so logical 5 becomes 37 and then 36.
    if (offset < 32)
        offset += 32;
    else if (offset < 64)
        offset -= 32;
    return static_cast<uint32_t>(offset) & ~uint32_t{3};
}

void put_flash_word(std::vector<uint8_t>& flash, int32_t offset, uint32_t value)
{
    // Lanes are stored least significant byte first. at() throws if the word lies past the
    // emulated flash.
    const uint32_t at = physical_offset(offset);
    for (uint32_t lane = 0; lane < 4; ++lane)
        flash.at(at + lane) = static_cast<uint8_t>(value >> (8 * lane));
}

uint32_t flash_word_at(const std::vector<uint8_t>& flash, int32_t offset)
{
    const uint32_t at = physical_offset(offset);
    uint32_t value = 0;
    for (uint32_t lane = 0; lane < 4; ++lane)
        value |= static_cast<uint32_t>(flash.at(at + lane)) << (8 * lane);
    return value;
}

void put_image(std::vector<uint8_t>& flash, const test_image& image)
{
    std::array<uint8_t, 64> header{};
    set_header_word(header.data(), header_entry, image.entry);
    header[4] = image.number;
    header[5] = 0x55;
    header[6] = 0xAA;
    header[7] = 0x00;
    set_header_word(header.data(), header_mask, image.mask);
    set_header_word(header.data(), header_length, static_cast<uint32_t>(image.file.size() + 64));
    for (int i = 0; i < header_name_size; ++i)
        header[static_cast<std::size_t>(header_name + i)] =
            i < static_cast<int>(image.name.size()) ? static_cast<uint8_t>(image.name[static_cast<std::size_t>(i)])
                                                    : ' ';
    set_header_word(header.data(), header_flags, image.noboot ? noboot_flag : 0);

    std::vector<uint32_t> words;
    for (int at = 0; at < header_size; at += 4)
        words.push_back(header_word(header.data(), at));
    for (std::size_t at = 0; at < image.file.size(); at += 4) {
        uint32_t word = 0;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const uint32_t byte = at + lane < image.file.size() ? image.file[at + lane] : 0xFF;
            word |= byte << (8 * lane);
        }
        words.push_back(word);
    }
    uint32_t sum = 0;
    for (uint32_t word : words)
        sum += word;
    // Offset 12 is the checksum word. Its value is the negated sum, so that with this slot counted
    // as zero all the words add to 0 modulo 2^32.
    words[3] = 0u - sum;

    std::size_t next = 0;
    // The header goes in the lowest set block of the mask. Each later block of the mask is filled
    // from its offset 0, and blocks after the last word stay as they are.
    for (int32_t block = 0; block < 16 && next < words.size(); ++block) {
        if ((image.mask >> block & 1) == 0)
            continue;
        for (int32_t at = 0; at < 0x40000 && next < words.size(); at += 4)
            put_flash_word(flash, block * 0x40000 + at, words[next++]);
    }
}

void expect_ends_with_read_array(const std::vector<bus_access>& trace)
{
    ASSERT_GE(trace.size(), 2u);
    // Every program and erase closes with a read of offset 0, then a write of 0xFFFFFFFF at offset
    // 0 to return the chip to read-array mode.
    const bus_access& dummy = trace[trace.size() - 2];
    const bus_access& command = trace.back();
    EXPECT_EQ(dummy.kind, 'R');
    EXPECT_EQ(dummy.offset, 0u);
    EXPECT_EQ(command.kind, 'W');
    EXPECT_EQ(command.offset, 0u);
    EXPECT_EQ(command.value, 0xFFFFFFFFu);
}

std::vector<uint8_t> counting_bytes(std::size_t n)
{
    std::vector<uint8_t> bytes(n);
    // Bytes for i = 0 to 3 are 0, 7, 14 and 21. The i / 251 term shifts the repeating 256-byte
    // cycle of i * 7 after every 251 bytes.
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}
