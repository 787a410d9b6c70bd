// twk: the interactive flash shell. Banner, bring-up, one scan of the flash,
// then commands until the input ends. --probe looks for the board without
// writing anything; words that are not options are ignored, with a note.
#include "board/bring_up.h"
#include "board/failure_report.h"
#include "board/probe.h"
#include "board/program_end.h"
#include "package_version.h"
#include "board/flash_signals.h"
#include "platform/option_refusal.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "shell/command_shell.h"
#include "store/image_header.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <getopt.h>
#include <unistd.h>

namespace {

enum class twk_mode { run, probe };

void print_help()
{
    std::printf("Usage: twk [--help | --version]\n"
                "       twk --probe\n"
                "The flash shell of the Quorvex MLOX-640: brings the board up, scans its\n"
                "flash and runs the commands it reads from standard input. Type Help at\n"
                "the prompt for the commands. Words other than options are ignored.\n"
                "At a terminal, lines can be edited, recalled (Up, Ctrl-R) and completed\n"
                "(Tab); the history is kept in $XDG_STATE_HOME/mlox640/twk_history\n"
                "(else ~/.local/state/mlox640/twk_history).\n"
                "\n"
                "  -h, --help     show this help and exit\n"
                "  -V, --version  show the version and exit\n"
                "  --probe        look for the board as bring-up would and report the\n"
                "                 bridge, the window it would use and why, the CSRs and\n"
                "                 the value for register 0x30, writing nothing; exit\n"
                "                 status 0 when bring-up would succeed. Try it first on\n"
                "                 a real PC.\n"
                "\n"
                "Before changing a flash that matters, save it whole with\n"
                "'bmor --save FILE'; 'bmor --restore FILE' brings it back.\n"
                "\n"
                "Exit status:\n"
                "  0    every command worked (a no to a question is no failure)\n"
                "  1    a command printed a refusal or failure, the output could not be\n"
                "       written, or the board could not be brought up\n"
                "  2    the command line holds an unknown option\n"
                "  129  SIGHUP ended twk while it was changing the flash\n"
                "  130  SIGINT (Ctrl-C) ended twk while it was changing the flash\n"
                "  143  SIGTERM ended twk while it was changing the flash\n"
                "\n");
    print_platform_settings(stdout);
}

// Reads the command line before anything touches a board or makes a file:
// -h/--help and -V/--version are answered as they are met, an unknown
// option is refused, "--" ends the options. Long options take unique
// abbreviations, short ones may be bundled. Sets mode and returns -1 when
// twk is to go on; otherwise returns the exit status.
int read_command_line(int argc, char** argv, twk_mode& mode)
{
    static const option options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"probe", no_argument, nullptr, 'p'},
        {nullptr, 0, nullptr, 0},
    };
    mode = twk_mode::run;
    for (;;) {
        int word = 0;
        const int choice = next_option(argc, argv, "hV", options, word);
        if (choice == -1)
            break;
        switch (choice) {
        case 'h':
            print_help();
            return finish_program(0);
        case 'V':
            std::printf("twk 1.4 (" MLOX640_VERSION_TEXT ")\n");
            return finish_program(0);
        case 'p':
            mode = twk_mode::probe;
            break;
        default:
            refuse_option("twk", argv, word, options);
            std::fputs("Try 'twk --help'.\n", stderr);
            return 2;
        }
    }
    // The shell takes its commands from standard input only; a word meant as
    // a command or a file would otherwise vanish without a trace.
    std::string ignored;
    for (int at = optind; at < argc; ++at) {
        ignored += ignored.empty() ? "" : " ";
        ignored += argv[at];
    }
    if (!ignored.empty())
        std::fprintf(stderr, "twk: ignoring %s: commands are read from standard input\n", ignored.c_str());
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    open_standard_streams();
    set_program_name("twk");
    twk_mode mode;
    const int answered = read_command_line(argc, argv, mode);
    if (answered >= 0)
        return answered;

    // A look at the board that writes nothing: the host is started looking
    // only, and bring-up's discovery reports instead of acting.
    if (mode == twk_mode::probe)
        return probe_board("twk");

    start_platform("twk");
    // Someone at a terminal learns which board this is before typing.
    if (isatty(STDIN_FILENO))
        tell_emulated_board();
    install_flash_signal_handlers();
    // A reader that leaves (of Read's FIFO, or of standard output) is a
    // failed write, told and survived, not the end of the session.
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("Quorvex MLOX-640 Tarnwick [v1.4]");
    std::printf(" (DOS)\n");
    std::fflush(stdout);

    bring_up_board();
    scan_blocks();
    command_loop();

    // End of input; Quit and Exit leave from inside the loop instead.
    shut_down_board();
    return finish_program(failure_reported() ? 1 : 0);
}
