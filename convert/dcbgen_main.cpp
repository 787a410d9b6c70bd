// dcbgen input-file output-file: writes the input's bytes as ARM assembler
// DCB lines. Further arguments are ignored.
#include "convert/dcb_convert.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("ERROR: no files specified\n", stderr);
        return 1;
    }
    return convert_file_to_dcb(argv[1], argv[2]) == 1 ? 0 : 1;
}
