// The image header, the block map and the scan that fills it, the checksum
// walk and the one-line description of an image.
#pragma once

#include <array>
#include <cstdint>

constexpr int32_t header_size = 64;
constexpr uint8_t free_block = 255;

// Byte offsets of the header's fields.
constexpr int header_entry = 0;
constexpr int header_number = 4;
constexpr int header_mask = 8;
constexpr int header_checksum = 12;
constexpr int header_length = 16;
constexpr int header_name = 20;
constexpr int header_name_size = 16;
constexpr int header_flags = 36;
constexpr uint32_t noboot_flag = 1;

// Entry i: the number of the image that owns block i, or free_block.
extern std::array<uint8_t, 16> block_map;
// Bit i set: the last scan took the header in block i as the start of an
// image (a header-shaped block inside another image's blocks is not one).
extern uint32_t image_starts;
// Entry i: the image number of the header the last scan took in block i
// (meaningful where image_starts has bit i).
extern std::array<uint8_t, 16> image_start_numbers;
// 64 bytes holding one header; allocated by bring-up, never freed.
extern uint8_t* header_buffer;

// The little-endian word at byte offset at of a header.
uint32_t header_word(const uint8_t* header, int at);
void set_header_word(uint8_t* header, int at, uint32_t value);

void read_image_header(int32_t block);
bool header_is_valid(const uint8_t* header);
int32_t first_block_of(int32_t number);
// The block whose header the last scan took as the start of image number
// and that the image still owns (an erase since frees it): the lowest
// such, else -1. An image is reached through it; a block that the map
// merely gives the number is never read as the image's header.
int32_t header_block_of(int32_t number);
// Whether header, found at the start of block, cannot be a writer's: a
// mask with bits past the flash's blocks or without its own block, or a
// length outside the header and the flash.
bool header_is_broken(const uint8_t* header, int32_t block);
void scan_blocks();
void print_image_line(const uint8_t* header);
uint32_t image_checksum();

// The blocks (bit k for block k) that the block map gives image number.
uint32_t blocks_of_image(uint8_t number);
// The blocks an image's walk covers: those the block map gives it, from
// its header block on (all of them when no header block is known).
uint32_t blocks_walked(uint8_t number);
// Called with each word of a walk and the number of image bytes before it.
using image_word_visitor = void (*)(uint32_t word, int32_t walked, void* context);
// The checksum walk itself: the words of the blocks in blocks, in ascending
// block order, each block from its start, until length bytes have been
// walked (at least the 64 header bytes, whatever length says); each word
// goes to visit (when given) and into the returned sum.
uint32_t walk_image(uint32_t blocks, int32_t length, image_word_visitor visit = nullptr,
                    void* context = nullptr);
