// dcbgen input-file output-file: writes the input's bytes as ARM assembler
// DCB lines. Further file names are ignored.
#include "convert/dcb_convert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

bool either(const char* word, const char* short_name, const char* long_name)
{
    return std::strcmp(word, short_name) == 0 || std::strcmp(word, long_name) == 0;
}

int answer(const char* text)
{
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: standard output: %s\n", dcbgen_name, std::strerror(errno));
        return 1;
    }
    return 0;
}

constexpr const char* help_text =
    "Usage: dcbgen INPUT OUTPUT\n"
    "       dcbgen --help | --version\n"
    "Writes the bytes of INPUT into OUTPUT as ARM assembler source: DCB lines\n"
    "of eight bytes each, closed by an END line. OUTPUT is created, or cut to\n"
    "length 0 when it exists. Further arguments are ignored. Touches no board.\n"
    "After --, every word is a file name, even one that begins with '-'.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a complete conversion; 1 when an argument is missing\n"
    "or a file cannot be opened, read or written; 2 for an unknown option.\n";

// Reads the command line: -h/--help and -V/--version are answered as they
// are met, an unknown option is refused, and "--" ends the options. Puts
// the file names, in order, into files; returns the exit status, or -1 when
// there is a conversion to run.
int read_command_line(int argc, char** argv, std::vector<const char*>& files)
{
    bool options_ended = false;
    for (int at = 1; at < argc; ++at) {
        const char* word = argv[at];
        if (options_ended || word[0] != '-' || word[1] == '\0')
            files.push_back(word);
        else if (std::strcmp(word, "--") == 0)
            options_ended = true;
        else if (either(word, "-h", "--help"))
            return answer(help_text);
        else if (either(word, "-V", "--version"))
            return answer("dcbgen 1.0\n");
        else {
            std::fprintf(stderr, "%s: unknown option '%s'\nTry 'dcbgen --help'.\n", dcbgen_name, word);
            return 2;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    open_standard_streams();
    std::vector<const char*> files;
    const int answered = read_command_line(argc, argv, files);
    if (answered >= 0)
        return answered;
    if (files.size() < 2) {
        std::fputs("ERROR: no files specified\nTry 'dcbgen --help'.\n", stderr);
        return 1;
    }
    return convert_file_to_dcb(files[0], files[1]) == 1 ? 0 : 1;
}
