// dcbgen input-file output-file: writes the input's bytes as ARM assembler
// DCB lines. Further file names are ignored.
#include "convert/dcb_convert.h"
#include "package_version.h"
#include "platform/option_refusal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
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
    "length 0 when it exists; OUTPUT - is standard output. Further arguments\n"
    "are ignored. Touches no board.\n"
    "After --, every word is a file name, even one that begins with '-'.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a complete conversion; 1 when a file cannot be\n"
    "opened, read or written; 2 when the command line is misused (an unknown\n"
    "option, or fewer than two files).\n";

// Reads the command line with getopt_long: -h/--help and -V/--version are
// answered as they are met, an unknown option is refused, and "--" ends the
// options. Puts the file names, in order, into files; returns the exit
// status, or -1 when there is a conversion to run.
int read_command_line(int argc, char** argv, std::vector<const char*>& files)
{
    static const option options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    for (;;) {
        int word = 0;
        const int choice = next_option(argc, argv, "hV", options, word);
        if (choice == -1)
            break;
        if (choice == 'h')
            return answer(help_text);
        if (choice == 'V')
            return answer("dcbgen 1.0 (" MLOX640_VERSION_TEXT ")\n");
        refuse_option(dcbgen_name, argv, word, options);
        std::fprintf(stderr, "Try '%s --help'.\n", dcbgen_name);
        return 2;
    }
    for (int at = optind; at < argc; ++at)
        files.push_back(argv[at]);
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
        return 2;
    }
    return convert_file_to_dcb(files[0], files[1]) == 1 ? 0 : 1;
}
