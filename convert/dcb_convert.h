// Conversion of a whole file into DCB source, streamed through two fixed
// buffers so that memory use does not grow with the file.
#pragma once

// The first word of dcbgen's lines on standard error.
constexpr char dcbgen_name[] = "dcbgen";

// Converts input_name into output_name. Returns 1 on success; on failure
// prints its ERROR line on standard error, followed by one line that names
// the file and the reason ("dcbgen: PATH: REASON"), and returns 0. A missing input leaves
// the output untouched.
int convert_file_to_dcb(const char* input_name, const char* output_name);
