// dcbgen input-file output-file: writes the input's bytes as ARM assembler
// DCB lines. Further arguments are ignored.
#include "convert/dcb_convert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// neither file dcbgen opens becomes one of them and takes its messages.
void open_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            std::_Exit(1);
    }
}

// --help and --version. Returns the exit status, or -1 when the arguments
// are files to convert.
int answer_command_line(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("dcbgen 1.0\n");
    } else if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: dcbgen INPUT OUTPUT\n"
                    "       dcbgen --help | --version\n"
                    "Writes the bytes of INPUT into OUTPUT as ARM assembler source: DCB lines\n"
                    "of eight bytes each, closed by an END line. OUTPUT is created, or cut to\n"
                    "length 0 when it exists. Further arguments are ignored. Touches no board.\n"
                    "\n"
                    "Exit status: 0 after a complete conversion; 1 when an argument is missing\n"
                    "or a file cannot be opened, read or written.\n");
    } else {
        return -1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: standard output: %s\n", dcbgen_name, std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    open_standard_streams();
    const int answered = answer_command_line(argc, argv);
    if (answered >= 0)
        return answered;
    if (argc < 3) {
        std::fputs("ERROR: no files specified\n", stderr);
        return 1;
    }
    return convert_file_to_dcb(argv[1], argv[2]) == 1 ? 0 : 1;
}
