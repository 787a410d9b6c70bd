// Both writers where a write cannot go on: short files, an image linked to
// another flash block, a block that will not erase, a word that will not
// program, and a chip that reports success but keeps its byte.
#include "board/flash.h"
#include "platform/platform.h"
#include "store/image_header.h"
#include "store/image_writer.h"
#include "tests/store/image_writer_files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// One image already in flash, so that refusals can be seen to keep it.
const test_image kept{.number = 2, .name = "kept", .mask = 0x3, .file = counting_bytes(5000)};

class WriterFailures : public testing::Test {
protected:
    void open(const emulated_faults& faults = {})
    {
        open_flash_board(board, faults);
        put_image(board.flash, kept);
        printed_by([] { scan_blocks(); });
        board.trace.clear();
        before = board.flash;
    }
    int write_program(const std::string& bytes, int32_t start = -1)
    {
        write_file(path, bytes);
        int result = -2;
        output = printed_by([&] { result = write_image(7, "new", start, path.c_str(), 0); });
        return result;
    }
    int write_batch(const std::string& bytes, int32_t block)
    {
        write_file(path, bytes);
        int result = -2;
        output = printed_by([&] { result = write_block_image(block, path.c_str()); });
        return result;
    }

    flash_board board;
    std::vector<uint8_t> before;
    temp_folder folder;
    std::string path = folder.file("image.bin");
    std::string output;
};

TEST_F(WriterFailures, FileShorterThanTheAifWordsChangesNothing)
{
    for (std::size_t length : {0u, 1u, 43u}) {
        SCOPED_TRACE(length);
        open();
        EXPECT_EQ(write_program(image_file_bytes(length)), 0);
        EXPECT_EQ(output, "ERROR: reading file\n");
        EXPECT_EQ(write_batch(image_file_bytes(length), 0), 0);
        EXPECT_EQ(output, "ERROR: reading file\n");
        EXPECT_FALSE(flash_was_written(board.trace));
    }
}

TEST_F(WriterFailures, MissingFileAndBlockBeyondTheFlash)
{
    open();
    int result = -2;
    output = printed_by([&] { result = write_image(7, "n", -1, folder.file("none").c_str(), 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, "ERROR: failed to open file\n");
    output = printed_by([&] { result = write_block_image(1, folder.file("none").c_str()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, "ERROR: failed to open file\n");
    for (int32_t block : {-1, 16, 40}) {
        EXPECT_EQ(write_batch(image_file_bytes(100), block), 0);
        EXPECT_EQ(output, "ERROR: invalid block number\n");
    }
    EXPECT_FALSE(flash_was_written(board.trace));
}

TEST_F(WriterFailures, BatchRefusesAFileLongerThanOneBlock)
{
    open();
    EXPECT_EQ(write_batch(image_file_bytes(test_block - 63), 0), 0);
    EXPECT_EQ(output, "ERROR: image occupies more than one flash block\n");
    EXPECT_FALSE(flash_was_written(board.trace));
    EXPECT_EQ(write_batch(image_file_bytes(test_block - 64), 4), 1) << output;
    EXPECT_EQ(flash_sum(board.flash, 4 * test_block, test_block), 0u);
}

const std::string mismatch_lines =
    "Image is non-executable AIF file\n"
    "ERROR: image base address is in ROM but does not match address of flash block\n"
    "       Image base address = 0x41000100\n";

TEST_F(WriterFailures, ImageLinkedToAnotherBlockIsRefusedBeforeAnyErase)
{
    open();
    // Program: the free block chosen is 2, whose code would start at 0x800c0.
    EXPECT_EQ(write_program(image_file_bytes(300, 0, 0x41000100)), 0);
    EXPECT_EQ(output, mismatch_lines + "       Expected start of image = 0x??0800c0\n");
    EXPECT_EQ(first_block_of(2), 0);
    // bmor over the image in block 1: it stays.
    EXPECT_EQ(write_batch(image_file_bytes(300, 0, 0x41000100), 1), 0);
    EXPECT_EQ(output, mismatch_lines + "       Expected start of image = 0x??0400c0\n");
    EXPECT_FALSE(flash_was_written(board.trace));
    EXPECT_TRUE(board.flash == before);
}

TEST_F(WriterFailures, BlockThatWillNotEraseEndsTheWrite)
{
    emulated_faults faults;
    faults.erase_error.push_back({0x4, 3});
    open(faults);
    // Leftover bytes in block 3, so that it has to be erased.
    put_flash_word(board.flash, 3 * test_block + 0x100, 0x12345678);
    EXPECT_EQ(write_program(image_file_bytes(test_block)), 0);
    const std::string erase_steps = "\nDeleting blocks ready to program:\nDeleting block 2 \nDeleting block 3 \n"
                                    "ERROR: erasing flash block 3\n";
    EXPECT_EQ(output, "Writing " + path + " into flash: blocks 2 3 " + erase_steps);
    EXPECT_EQ(write_batch(image_file_bytes(100), 3), 0);
    EXPECT_EQ(output, "Writing " + path + " into flash block 3\nDeleting blocks ready to program:\n"
                      "ERROR: erasing flash block 3\n");
    // No header or data word was programmed.
    for (const bus_access& access : board.trace)
        EXPECT_NE(access.value, 0x40404040u);
}

TEST_F(WriterFailures, ProgramDataWordThatFailsEndsTheWriteAndRescans)
{
    emulated_faults faults;
    faults.program_error.push_back({0x2, 3});
    open(faults);
    EXPECT_EQ(write_program(image_file_bytes(test_block)), 0);
    const std::string tail = "\nERROR: writing flash data at offset 0xc0000 (786432)\nScanning Flash blocks for usage\n";
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    // The header is in flash and the rescan knows it.
    EXPECT_EQ(block_map[2], 7);
    EXPECT_EQ(block_map[3], 7);
}

// A host over the emulated machine whose chips report a program error for
// the word at one linear address, and for no other.
const host_operations* machine = nullptr;
uint32_t failing_address = 0;
bool failing_now = false;

uint32_t failing_read(uint32_t linear)
{
    const uint32_t value = machine->read_word(linear);
    return failing_now && linear == failing_address ? value | 0x10101010 : value;
}
void failing_write(uint32_t linear, uint32_t value)
{
    if (linear == failing_address && value == 0x40404040)
        failing_now = true;
    else if (value == 0xFFFFFFFF)
        failing_now = false;
    machine->write_word(linear, value);
}
void passed_interrupt(uint8_t vector, register_block& registers) { machine->software_interrupt(vector, registers); }
const host_operations failing_host{passed_interrupt, failing_read, failing_write};

TEST_F(WriterFailures, BatchDataWordThatFailsEndsTheWrite)
{
    open();
    machine = current_host;
    failing_address = flash_word_address(5 * test_block + 0x100);
    install_host(&failing_host);
    const int result = write_batch(image_file_bytes(1000), 5);
    install_host(machine);
    EXPECT_EQ(result, 0);
    const std::string tail = "Writing image file\nERROR: writing flash data at offset 0x140100 (1310976)\n";
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    // Nothing past the failing word was programmed.
    EXPECT_EQ(flash_word_at(board.flash, 5 * test_block + 0x104), 0xFFFFFFFFu);
}

TEST_F(WriterFailures, ChipThatKeepsItsByteIsCaughtByTheReadBack)
{
    // Lane 0 of block 3 keeps its erased bytes: the data there is wrong,
    // the header in block 2 is right.
    emulated_faults faults;
    faults.lost_write.push_back({0x1, 3});
    open(faults);
    EXPECT_EQ(write_program(image_file_bytes(test_block + 400)), 0);
    const uint32_t sum = flash_sum(board.flash, 2 * test_block, test_block) + flash_sum(board.flash, 3 * test_block, 464);
    ASSERT_NE(sum, 0u);
    char line[80];
    std::snprintf(line, sizeof line, "Checksum error; image checksum is 0x%x, should be 0\n", sum);
    const std::string tail = std::string("Scanning Flash blocks for usage\n") + line;
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);

    EXPECT_EQ(write_batch(image_file_bytes(400), 3), 0);
    const uint32_t batch_sum = flash_sum(board.flash, 3 * test_block, 464);
    ASSERT_NE(batch_sum, 0u);
    std::snprintf(line, sizeof line, "Checksum error; image checksum is 0x%x, should be 0\n", batch_sum);
    ASSERT_GE(output.size(), std::string(line).size());
    EXPECT_EQ(output.substr(output.size() - std::string(line).size()), line);
}

TEST_F(WriterFailures, HeaderThatKeepsItsSignatureByteIsAnImageNotFound)
{
    // Lane 1 of block 2 keeps 0xFF where the signature's 0x55 belongs.
    emulated_faults faults;
    faults.lost_write.push_back({0x2, 2});
    open(faults);
    EXPECT_EQ(write_program(image_file_bytes(100)), 0);
    const std::string tail = "Scanning Flash blocks for usage\nERROR: image 7 is not in flash after writing\n";
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    EXPECT_EQ(first_block_of(7), -1);
}

}  // namespace
