// A ready board for tests: an emulated machine whose flash lives in memory,
// the ROM window mapped and decoding, flash_window set, a header buffer, a
// free block map and a trace of every decoded window access. Also helpers
// that lay words and whole images straight into the flash bytes, as the
// bus sees them, so that tests can start from any contents.
#pragma once

#include "platform/emulated/machine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct flash_board {
    std::vector<uint8_t> flash;
    std::vector<bus_access> trace;
    std::array<uint8_t, 64> header{};
};

// Erased flash (all 0xFF) and a machine with the given faults. With
// traced false no trace is kept (for tests that poll for seconds).
void open_flash_board(flash_board& board, const emulated_faults& faults = {}, bool traced = true);

// The physical offset at which the bus holds the word of a logical flash
// offset: the first 64 bytes have their 32-byte halves exchanged.
uint32_t physical_offset(int32_t offset);
void put_flash_word(std::vector<uint8_t>& flash, int32_t offset, uint32_t value);
uint32_t flash_word_at(const std::vector<uint8_t>& flash, int32_t offset);

// An image as a writer lays it down: header in its lowest block, the file's
// bytes from offset 64 on through the blocks of mask in ascending order,
// the last word filled with 0xFF, the checksum making all words sum to 0.
struct test_image {
    uint8_t number = 0;
    std::string name;  // up to 16 bytes, padded with spaces
    uint32_t mask = 0;
    std::vector<uint8_t> file;
    bool noboot = false;
    uint32_t entry = 0xEB00000E;
};
void put_image(std::vector<uint8_t>& flash, const test_image& image);

// The trace ends with the dummy read and the read-array command at the
// window's start that close every program and erase.
void expect_ends_with_read_array(const std::vector<bus_access>& trace);

// n bytes that differ from word to word.
std::vector<uint8_t> counting_bytes(std::size_t n);
