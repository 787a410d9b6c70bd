// dcbgen's formatter and its whole-file conversion over arbitrary bytes,
// against a plain byte-at-a-time formatting of the same bytes. The output
// buffers are exactly as long as the text must be, so a write past the
// text's end is caught.
#include "fuzz/fuzz_board.h"

#include "convert/dcb_convert.h"
#include "convert/dcb_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Formats the expected text one byte at a time, with no closing text: an opener before bytes 0, 8,
// 16 and so on, and a comma before every other byte. Empty input gives an empty string.
std::string reference_text(const uint8_t* data, std::size_t size)
{
    std::string text;
    // Eight bytes fit "0xhh" and its NUL.
    char value[8];
    for (std::size_t i = 0; i < size; ++i) {
        text += i % 8 == 0 ? "\n\t DCB " : ",";
        std::snprintf(value, sizeof value, "0x%02x", data[i]);
        text += value;
    }
    return text;
}

// Aborting makes the fuzzer keep the input as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "dcb text: %s\n", what);
    std::abort();
}

std::string read_whole(const char* name)
{
    std::string bytes;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        fail("the output file is missing");
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    enter_scratch_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string expected = reference_text(data, size);

    // This is checked first because the buffer below is sized from the expected text.
    if (dcb_text_length(size) != expected.size())
        fail("dcb_text_length is not the text's length");
    std::unique_ptr<char[]> text(new char[expected.size()]);
    if (format_dcb_text(data, size, text.get()) != expected.size() ||
        std::memcmp(text.get(), expected.data(), expected.size()) != 0)
        fail("format_dcb_text differs from the reference");

    // Only whole lines go through format_dcb_lines, so the check compares a prefix: 13 bytes give
    // one line of 46 characters.
    const std::size_t lines = size / dcb_values_per_line;
    const std::size_t whole = lines * dcb_line_length;
    std::unique_ptr<char[]> block(new char[whole]);
    fill_dcb_lines(block.get(), lines);
    format_dcb_lines(data, lines, block.get());
    if (std::memcmp(block.get(), expected.data(), whole) != 0)
        fail("format_dcb_lines differs from the reference");

    // The file is rewritten for each input, in the scratch folder entered at start-up.
    std::FILE* input = std::fopen("in.bin", "wb");
    if (input == nullptr || std::fwrite(data, 1, size, input) != size || std::fclose(input) != 0)
        fail("cannot write the input file");
    if (convert_file_to_dcb("in.bin", "out.s") != 1)
        fail("the conversion failed");
    // The whole-file path must add the closing text after the formatted bytes.
    if (read_whole("out.s") != expected + dcb_closing_text)
        fail("the converted file differs from the reference");
    return 0;
}
