// Image files for the writer's tests, and independent looks at what a write
// left in the flash.
#pragma once

#include "board/flash.h"
#include "tests/support/flash_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t test_block = 0x40000;

// length bytes that differ from word to word, with the AIF word at 0x0C
// (entry) and the image base at 0x28 set when the file is long enough.
inline std::string image_file_bytes(std::size_t length, uint32_t entry = 0, uint32_t base = 0x8000)
{
    const std::vector<uint8_t> counting = counting_bytes(length);
    std::string bytes(counting.begin(), counting.end());
    auto put = [&](std::size_t at, uint32_t value) {
        for (std::size_t lane = 0; lane < 4 && at + lane < length; ++lane)
            bytes[at + lane] = static_cast<char>(value >> (8 * lane) & 0xFF);
    };
    put(0x0C, entry);
    put(0x28, base);
    return bytes;
}

// The sum of the words at logical flash offsets [start, start + bytes).
inline uint32_t flash_sum(const std::vector<uint8_t>& flash, int32_t start, int32_t bytes)
{
    uint32_t sum = 0;
    for (int32_t at = 0; at < bytes; at += 4)
        sum += flash_word_at(flash, start + at);
    return sum;
}

// The file's bytes as the flash holds them from offset 64 of block first
// on through the blocks of mask, least significant byte of each word first.
inline std::string flash_data(const std::vector<uint8_t>& flash, uint32_t mask, std::size_t length)
{
    std::string bytes;
    int32_t at = 64;
    for (int32_t block = 0; block < 16 && bytes.size() < length; ++block) {
        if ((mask >> block & 1) == 0)
            continue;
        for (; at < test_block && bytes.size() < length; at += 4) {
            const uint32_t word = flash_word_at(flash, block * test_block + at);
            for (int lane = 0; lane < 4 && bytes.size() < length; ++lane)
                bytes.push_back(static_cast<char>(word >> (8 * lane) & 0xFF));
        }
        at = 0;
    }
    return bytes;
}

// Did anything write to the flash window?
inline bool flash_was_written(const std::vector<bus_access>& trace)
{
    for (const bus_access& access : trace) {
        if (access.kind == 'W')
            return true;
    }
    return false;
}

// Runs f with standard output captured and gives back what it printed.
template <typename F>
std::string printed_by(F f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}
