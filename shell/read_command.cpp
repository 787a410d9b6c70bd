// Read: copies an image from its flash blocks back into a file, checking
// its checksum on the way.
#include "board/flash.h"
#include "board/failure_report.h"
#include "shell/command_shell.h"
#include "shell/transfer_commands.h"
#include "store/image_header.h"

#include <cstdio>

#include <sys/stat.h>

namespace {

bool begins_with_digit(const char* word) { return word[0] >= '0' && word[0] <= '9'; }

// Closes the output file on every path.
class output_file {
public:
    explicit output_file(std::FILE* file) : file_(file) {}
    ~output_file()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    std::FILE* get() const { return file_; }
    // 1 when every byte reached the file.
    int close()
    {
        const bool failed = std::ferror(file_) != 0;
        const int closed = std::fclose(file_);
        file_ = nullptr;
        return !failed && closed == 0 ? 1 : 0;
    }

private:
    std::FILE* file_;
};

bool is_folder(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool file_exists(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

// Hands the data bytes of a walked word to the file in the order in which
// they were packed, least significant first, and none past the image's
// length: the header's 64 bytes stay out.
struct image_copy {
    std::FILE* file;
    int32_t length;
};

void copy_data_bytes(uint32_t word, int32_t walked, void* context)
{
    const auto& copy = *static_cast<const image_copy*>(context);
    for (int32_t lane = 0; lane < 4 && walked >= header_size && walked + lane < copy.length; ++lane)
        std::fputc(static_cast<int>(word >> (8 * lane) & 0xFF), copy.file);
}

// The checksum walk over the image whose header the header buffer holds,
// copying its data into file. Returns the sum.
uint32_t copy_image(std::FILE* file)
{
    image_copy copy{file, static_cast<int32_t>(header_word(header_buffer, header_length))};
    return walk_image(blocks_of_image(header_buffer[header_number]), copy.length, copy_data_bytes, &copy);
}

}  // namespace

void cmd_read()
{
    const char* number_word = next_argument();
    if (number_word == nullptr || !begins_with_digit(number_word)) {
        print_failure("ERROR: you must supply an image number\n");
        return;
    }
    const int32_t number = read_number(number_word);
    // 255 marks a free block in the map: no image carries it.
    const int32_t block = number < free_block ? first_block_of(number) : -1;
    if (block < 0) {
        print_failure("ERROR: image %d is empty\n", number);
        return;
    }
    const char* path = next_argument();
    if (path == nullptr) {
        print_failure("ERROR: you must supply a file name\n");
        return;
    }
    const char* extra = next_argument();
    if (extra != nullptr) {
        print_failure("ERROR: bad option %s\n", extra);
        return;
    }
    // A folder opens for reading here but can never be written as a file:
    // refuse it before asking about overwriting it.
    if (is_folder(path)) {
        print_failure("ERROR: failed to open file\n");
        return;
    }
    if (file_exists(path)) {
        std::printf("WARNING: this will overwrite the file %s\n", path);
        if (!confirm())
            return;
    }
    // The header is checked before the file is cut or created, so that a
    // corrupt image costs the user no file.
    read_image_header(block);
    if (!header_is_valid(header_buffer)) {
        print_failure("ERROR: image header is corrupt\n");
        return;
    }
    output_file file(std::fopen(path, "wb"));
    if (file.get() == nullptr) {
        print_failure("ERROR: failed to open file\n");
        return;
    }
    const uint32_t sum = copy_image(file.get());
    if (!file.close())
        print_failure("ERROR: writing file\n");
    if (sum != 0)
        print_failure("Checksum error; image checksum is 0x%x, should be 0\n", sum);
}
