// write_image: block choice, data layout across blocks, fill, progress
// marks and the messages of a good write.
#include "store/image_header.h"
#include "store/image_writer.h"
#include "tests/store/image_writer_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a freshly erased board. write() puts the bytes in a temporary file, runs
// write_image on it and keeps what it printed, for comparison with the expected console text.
class WriteImage : public testing::Test {
protected:
    void SetUp() override { open_flash_board(board); }

    // Writes a file of these bytes as image number from start.
    int write(const std::string& bytes, int32_t number = 5, int32_t start = -1, const char* name = "boot",
              int noboot = 0)
    {
        write_file(path, bytes);
        // -2 is neither of write_image's results 0 and 1, so a lambda that never ran cannot pass
        // as a success or a refusal.
        int result = -2;
        output = printed_by([&] { result = write_image(number, name, start, path.c_str(), noboot); });
        return result;
    }

    flash_board board;
    temp_folder folder;
    std::string path = folder.file("image.bin");
    std::string output;
};

TEST_F(WriteImage, GoodWritePrintsItsStepsAndNothingAfterTheScan)
{
    // 900 bytes plus the 64-byte header fit in block 0. The data words run from offset 64 to 963,
    // crossing offset 512 once, so two marks print.
    ASSERT_EQ(write(image_file_bytes(900)), 1);
    EXPECT_EQ(output, "Writing " + path + " into flash block 0"
                      "\nDeleting blocks ready to program:\n"
                      "Deleting block 0 \n"
                      "Calculating checksum\n"
                      "Writing flash image header\n"
                      "Image is non-executable AIF file\n"
                      "The bootloader will copy this image to 8000 before executing it\n"
                      "       Eprom is from 0x41000000 to 0x413fffff\n"
                      "padding is 0 bytes\n"
                      "Writing image file\n"
                      // 900 bytes from offset 64 cross offset 512 once.
                      "##\n"
                      "Scanning Flash blocks for usage\n");
    EXPECT_EQ(block_map[0], 5);
    EXPECT_EQ(first_block_of(5), 0);
}

TEST_F(WriteImage, BlockCountFollowsTheLengthWithItsHeader)
{
    struct fit_case {
        std::size_t length;
        uint32_t mask;
        const char* blocks_line;
    };
    // The header takes 64 bytes of the first block. So test_block - 64 bytes exactly fill block 0
    // (mask 0x1), and one byte more needs block 1 (mask 0x3). A single block is printed as "flash
    // block N", several as a list ending in a space.
    const fit_case cases[] = {
        {test_block - 64, 0x1, " into flash block 0\n"},
        {test_block - 63, 0x3, " into flash: blocks 0 1 \n"},
        {2 * test_block - 64, 0x3, " into flash: blocks 0 1 \n"},
        {2 * test_block - 63, 0x7, " into flash: blocks 0 1 2 \n"},
    };
    for (const fit_case& c : cases) {
        SCOPED_TRACE(c.length);
        // No trace is kept here, since these writes are large and the test reads only the flash
        // bytes.
        open_flash_board(board, {}, false);
        const std::string bytes = image_file_bytes(c.length);
        ASSERT_EQ(write(bytes), 1) << output;
        EXPECT_NE(output.find(std::string("Writing ") + path + c.blocks_line), std::string::npos);
        EXPECT_EQ(flash_word_at(board.flash, header_mask), c.mask);
        // The length word counts the 64-byte header as well as the file.
        EXPECT_EQ(flash_word_at(board.flash, header_length), c.length + 64);
        EXPECT_EQ(flash_data(board.flash, c.mask, c.length), bytes);
        // The rest of the last block stays erased.
        const auto data_end = static_cast<int32_t>((c.length + 64 + 3) / 4 * 4);
        if (data_end % test_block != 0) {
            EXPECT_EQ(flash_word_at(board.flash, data_end), 0xFFFFFFFFu);
        }
    }
}

// For length 45 there are 12 words, and the last one, at offset 108, holds byte 44 in lane 0 and
// 0xFF in lanes 1 to 3. The zero total over header and data shows the checksum was computed with
// that fill included.
TEST_F(WriteImage, LastWordIsFilledAndTheSeedCountsTheFill)
{
    for (std::size_t length : {44u, 45u, 46u, 47u, 48u, 101u}) {
        SCOPED_TRACE(length);
        open_flash_board(board);
        const std::string bytes = image_file_bytes(length);
        ASSERT_EQ(write(bytes), 1) << output;
        const int32_t words = static_cast<int32_t>((length + 3) / 4);
        uint32_t last = 0xFFFFFFFF;
        // Starts at the word holding the file's last byte and overlays its bytes, lowest lane
        // first, on an all-0xFF word. For length 44 it starts at 40 and all four lanes are file
        // bytes.
        for (std::size_t at = (length - 1) / 4 * 4, lane = 0; at < length; ++at, ++lane)
            last = (last & ~(0xFFu << (8 * lane))) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << (8 * lane);
        EXPECT_EQ(flash_word_at(board.flash, 64 + 4 * (words - 1)), last);
        EXPECT_EQ(flash_word_at(board.flash, 64 + 4 * words), 0xFFFFFFFFu);
        EXPECT_EQ(flash_sum(board.flash, 0, 64 + 4 * words), 0u);
    }
}

TEST_F(WriteImage, DataContinuesAtTheStartOfTheNextFreeBlock)
{
    // Blocks 1, 3 and 4 free: one image owns all the others.
    test_image owner{.number = 9, .name = "owner", .mask = 0xFFE5, .file = counting_bytes(100)};
    put_image(board.flash, owner);
    const std::vector<uint8_t> block2(board.flash.begin() + 2 * test_block, board.flash.begin() + 3 * test_block);
    // The scan fills block_map from the flash just laid down. Clearing the trace leaves only the
    // write's own accesses to inspect.
    printed_by([] { scan_blocks(); });
    board.trace.clear();

    // test_block + 100 bytes plus the header need two blocks, and the writer takes 1 and 3 (mask
    // 0xA), so block 4 stays free.
    const std::string bytes = image_file_bytes(test_block + 100);
    ASSERT_EQ(write(bytes), 1) << output;
    EXPECT_NE(output.find("into flash: blocks 1 3 \nDeleting blocks ready to program:\n"
                          "Deleting block 1 \nDeleting block 3 \nCalculating"),
              std::string::npos);
    EXPECT_EQ(flash_word_at(board.flash, test_block + header_mask), 0xAu);
    EXPECT_EQ(flash_data(board.flash, 0xA, bytes.size()), bytes);
    // The first word of block 3 carries the file's bytes from block size - 64.
    EXPECT_EQ(flash_word_at(board.flash, 3 * test_block) & 0xFF,
              static_cast<uint8_t>(bytes[test_block - 64]));
    EXPECT_TRUE(std::equal(block2.begin(), block2.end(), board.flash.begin() + 2 * test_block));
    for (const bus_access& access : board.trace) {
        if (access.kind == 'W') {
            EXPECT_TRUE(access.offset < 2 * test_block || access.offset >= 3 * test_block) << access.offset;
        }
    }
    EXPECT_EQ(block_map[1], 5);
    EXPECT_EQ(block_map[3], 5);
    EXPECT_EQ(block_map[4], free_block);
}

TEST_F(WriteImage, NoRoomFromStartBlock14ForThreeBlocks)
{
    // 2 * test_block + 64 bytes need three blocks, but only 14 and 15 lie at or after block 14.
    ASSERT_EQ(write(image_file_bytes(2 * test_block), 5, 14), 0);
    EXPECT_EQ(output, "ERROR: no room for the image in flash\n");
    EXPECT_FALSE(flash_was_written(board.trace));
    EXPECT_EQ(first_block_of(5), -1);
}

TEST_F(WriteImage, ProgressMarkEvery512BytesOfFlash)
{
    struct marks_case {
        std::size_t length;
        int32_t start;
        std::string marks;
    };
    // A mark is printed for the first 512-byte stretch the data touches, and one more each time a
    // data word starts at a multiple of 512. 448 bytes end with the word at 508, while 961 bytes
    // reach a word at 1024. Starting in block 2 gives the same marks as block 0.
    const marks_case cases[] = {
        {44, -1, "#"},
        {448, -1, "#"},    // the last word starts at 508
        {449, -1, "##"},   // one more word, at 512
        {900, -1, "##"},
        {961, -1, "###"},  // a word at 1024
        {900, 2, "##"},
    };
    for (const marks_case& c : cases) {
        SCOPED_TRACE(c.length);
        open_flash_board(board);
        ASSERT_EQ(write(image_file_bytes(c.length), 5, c.start), 1) << output;
        EXPECT_NE(output.find("Writing image file\n" + c.marks + "\nScanning"), std::string::npos) << output;
    }
}

TEST_F(WriteImage, NameIsCutAt16AndPaddedWithSpaces)
{
    struct name_case {
        const char* name;
        const char* field;
    };
    const name_case cases[] = {
        {"boot", "boot            "},
        {"exactly16chars!!", "exactly16chars!!"},
        {"seventeen-chars-x", "seventeen-chars-"},
        {"", "                "},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.name);
        open_flash_board(board);
        ASSERT_EQ(write(image_file_bytes(64), 5, -1, c.name), 1) << output;
        std::string field;
        // Rebuilds the name field from flash words, lowest byte of each word first.
        for (int at = header_name; at < header_name + header_name_size; at += 4) {
            const uint32_t word = flash_word_at(board.flash, at);
            for (int lane = 0; lane < 4; ++lane)
                field.push_back(static_cast<char>(word >> (8 * lane) & 0xFF));
        }
        EXPECT_EQ(field, c.field);
    }
}

TEST_F(WriteImage, HeaderCarriesNumberMaskLengthAndNoboot)
{
    // Image number 30 goes in at block 2 with noboot set.
    ASSERT_EQ(write(image_file_bytes(200), 30, 2, "boot", 1), 1) << output;
    const int32_t base = 2 * test_block;
    // Byte 4 is the number (0x1E = 30), followed by the signature bytes 0x55, 0xAA and 0x00.
    EXPECT_EQ(flash_word_at(board.flash, base + 4), 0x00AA551Eu);
    EXPECT_EQ(flash_word_at(board.flash, base + header_mask), 0x4u);
    // 200 file bytes + 64 = 264. Since 200 is a whole number of words there is no fill, and the
    // checksum span is exactly 264 bytes.
    EXPECT_EQ(flash_word_at(board.flash, base + header_length), 264u);
    EXPECT_EQ(flash_word_at(board.flash, base + header_flags), 1u);
    for (int at = 40; at < 64; at += 4)
        EXPECT_EQ(flash_word_at(board.flash, base + at), 0u);
    EXPECT_EQ(flash_sum(board.flash, base, 264), 0u);
}

}  // namespace
