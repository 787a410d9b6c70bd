// twk: the interactive flash shell. Banner, bring-up, one scan of the flash,
// then commands until the input ends. --probe looks for the board without
// writing anything; arguments other than --help, --version and --probe are
// ignored.
#include "board/bring_up.h"
#include "board/failure_report.h"
#include "board/probe.h"
#include "board/program_end.h"
#include "board/flash_signals.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "shell/command_shell.h"
#include "store/image_header.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// --help and --version, answered before anything touches a board or makes a
// file. Returns the exit status, or -1 when twk is to run.
int answer_command_line(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("twk 1.4\n");
        return finish_program(0);
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: twk [--help | --version]\n"
                    "       twk --probe\n"
                    "The flash shell of the Quorvex MLOX-640: brings the board up, scans its\n"
                    "flash and runs the commands it reads from standard input. Type Help at\n"
                    "the prompt for the commands. Other arguments are ignored.\n"
                    "At a terminal, lines can be edited, recalled (Up, Ctrl-R) and completed\n"
                    "(Tab); the history is kept in $XDG_STATE_HOME/mlox640/twk_history\n"
                    "(else ~/.local/state/mlox640/twk_history).\n"
                    "\n"
                    "--probe looks for the board as bring-up would and reports the bridge, the\n"
                    "window it would use and why, the CSRs and the value for register 0x30,\n"
                    "writing nothing; exit status 0 when bring-up would succeed. Try it first\n"
                    "on a real PC.\n"
                    "\n"
                    "Exit status: 0 when every command worked; 1 when a command printed a\n"
                    "refusal or failure, when the output could not be written, or when the\n"
                    "board could not be brought up.\n"
                    "\n");
        print_platform_settings(stdout);
        return finish_program(0);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    open_standard_streams();
    set_program_name("twk");
    const int answered = answer_command_line(argc, argv);
    if (answered >= 0)
        return answered;

    // A look at the board that writes nothing: the host is started looking
    // only, and bring-up's discovery reports instead of acting.
    if (argc >= 2 && std::strcmp(argv[1], "--probe") == 0)
        return probe_board("twk");

    start_platform("twk");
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
