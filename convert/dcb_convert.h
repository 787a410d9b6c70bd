// Conversion of a whole file into DCB source, streamed through two fixed
// buffers so that memory use does not grow with the file.
#pragma once

// Converts input_name into output_name. Returns 1 on success; on failure
// prints the reason on standard error and returns 0. A missing input leaves
// the output untouched.
int convert_file_to_dcb(const char* input_name, const char* output_name);
