// The image file as the writers read it: a byte at a time through buffered
// stdio, from its start each time, never held whole in memory.
#pragma once

#include <cstdint>
#include <cstdio>

// Owns an open image file, read by the writers or written by Read, and
// closes it when it goes. read_aif_header closes the file itself when it
// fails; release() then hands the closed file back.
class image_file {
public:
    explicit image_file(std::FILE* file) : file_(file) {}
    ~image_file()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    image_file(const image_file&) = delete;
    image_file& operator=(const image_file&) = delete;

    std::FILE* get() const { return file_; }
    void release() { file_ = nullptr; }
    // Closes it now; true when every byte written reached the file (no
    // error on the stream, and the close worked), with errno set by the
    // close when that failed.
    bool close()
    {
        if (file_ == nullptr)
            return true;
        const bool failed = std::ferror(file_) != 0;
        const int closed = std::fclose(file_);
        file_ = nullptr;
        return !failed && closed == 0;
    }

private:
    std::FILE* file_;
};

// Opens the file at path for reading as raw bytes. Only a regular file
// whose bytes end where its length says, and which is not the board file,
// is opened; otherwise prints "ERROR: failed to open file" with the reason
// on standard error and returns nullptr.
std::FILE* open_image_file(const char* path);

// Blocks an image of length file bytes needs, its 64-byte header included;
// lengths beyond the flash count as flash_blocks + 1.
int32_t image_block_count(int32_t length);

// The next data word: four file bytes, least significant first, with 0xFF
// for each byte past the end of the file or past the left bytes the image
// still takes, so that a file that grows while it is written changes
// nothing.
uint32_t read_data_word(std::FILE* file, int64_t left);

// The sum of the data words of the first length file bytes as they will be
// stored, the last word with its 0xFF fill. Reads from the file's start.
uint32_t checksum_seed(std::FILE* file, int32_t length);
