// Writing a file into the flash as an image.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int aif_header_size = 44;

int32_t file_length(std::FILE* file);
// 0, or -1 after "ERROR: reading file" (and the reason for path on
// standard error) with the file closed.
int read_aif_header(std::FILE* file, uint8_t* aif, const char* path);
// First chosen block, or -1; mask receives the chosen blocks.
int32_t find_free_blocks(int32_t count, int32_t start, uint32_t& mask);
// offset + 64, or -1. The block at offset is erased: words of all ones
// are not programmed.
int32_t write_image_header(int32_t offset, const uint8_t* aif, int32_t number, const char* name,
                           uint32_t mask, int32_t length, uint32_t seed, int noboot);
// 1 = written and verified, 0 = not.
int write_image(int32_t number, const char* name, int32_t start, const char* path, int noboot);
// 1 = written and verified, 0 = not; a file that fails gets its reason line
// on standard error beside the message.
int write_block_image(int32_t block, const char* path);
// The longest file that write_block_image takes: one block less its header.
int32_t largest_block_image_file();
