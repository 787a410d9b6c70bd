// The hosts' words beside bring-up's failures, and the lines that name the
// board in use: which board file, and a real QV4417 that an emulated run
// leaves alone.
#include "platform/platform.h"

#include "platform/emulated/machine.h"
#include "platform/emulated/state.h"
#include "platform/hardware_facts.h"
#include "platform/linux/host_state.h"
#include "platform/linux/pci_sysfs.h"
#include "platform/lock_holder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Joins names with ", ". For example, {"a", "b"} gives "a, b", and an empty list gives "".
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string linux_hint(bring_up_problem problem)
{
    // The root note starts with "; " so it can be appended straight onto the no_bridge hint.
    const std::string root = geteuid() == 0 ? "" : "; not running as root, which a real board needs";
    switch (problem) {
    case bring_up_problem::no_bridge: {
        const std::vector<std::string> bridges = devices_with_identifiers(qv4417_vendor_id, qv4417_device_id);
        // QV4417s were found, yet bring-up reported no bridge, so the configured device is not one
        // of them.
        if (!bridges.empty())
            return "MLOX640_DEVICE=" + linux_paths.device + " is no QV4417; the QV4417s in " +
                   linux_paths.sysfs + " are " + joined(bridges);
        return "no device 5156:4417 in " + linux_paths.sysfs +
               "; 'lspci -d 5156:4417' shows whether the kernel sees the card (is it fitted, "
               "and the PC's slot powered?); MLOX640_DEVICE=0000:BB:DD.F chooses one of several" +
               root;
    }
    case bring_up_problem::config_refused:
    case bring_up_problem::window_unmappable:
    case bring_up_problem::csrs_unmappable:
        // substr(2) drops the leading "; ", leaving only the root note, or "" when running as
        // root.
        return root.empty() ? "" : root.substr(2);
    case bring_up_problem::no_flash:
        return "is the board powered, and its flash fitted?";
    default:
        return "";
    }
}

std::string emulated_hint(bring_up_problem problem)
{
    // A board file that could not be used leaves the bus without its bridge.
    if (problem == bring_up_problem::no_bridge && !emulated.faults.no_bridge) {
        const std::string path = emulated_board_path();
        const std::string holder = path.empty() ? "" : lock_holder(path);
        return "the board file " + (path.empty() ? std::string("(none)") : path) +
               " could not be used" + (holder.empty() ? "" : "; it is held by " + holder);
    }
    const std::string faults = environment_setting("MLOX640_FAULTS");
    return faults.empty() ? "" : "the emulated machine has MLOX640_FAULTS=" + faults;
}

}  // namespace

// Picks the hint from the host: Linux wording on a real bridge, emulator wording when emulated,
// and nothing otherwise.
std::string bring_up_hint(bring_up_problem problem)
{
    if (host_has_real_bridge())
        return linux_hint(problem);
    return host_is_emulated() ? emulated_hint(problem) : "";
}

void stop_bring_up(const char* message, bring_up_problem problem, const std::string& reason)
{
    // The message goes to standard output and the reason to standard error, then the process exits
    // with status 1.
    std::printf("%s\n", message);
    tell_bring_up_problem(problem, reason);
    std::exit(1);
}

void tell_bring_up_problem(bring_up_problem problem, const std::string& reason)
{
    // Flush standard output first, so the printed message comes before the standard error line.
    std::fflush(stdout);
    const std::string hint = bring_up_hint(problem);
    // With reason "x" and hint "y" this prints "prog: x; y". An empty hint gives "prog: x".
    std::fprintf(stderr, "%s: %s%s%s\n", program_name(), reason.c_str(), hint.empty() ? "" : "; ",
                 hint.c_str());
    std::fflush(stderr);
}

void tell_emulated_board()
{
    if (!host_is_emulated())
        return;
    const std::string path = emulated_board_path();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: the emulated board, board file %s (MLOX640_HOST=linux drives a real board)\n",
                 program_name(), path.empty() ? "(none)" : path.c_str());
    std::fflush(stderr);
}

void tell_real_bridges_beside_emulation(const char* program)
{
    // Only the PC's sysfs is looked at here; the Linux host is not started.
    const std::string sysfs = environment_setting("MLOX640_SYSFS");
    // An empty MLOX640_SYSFS falls back to the default sysfs path. Either way, linux_paths.sysfs
    // is overwritten.
    linux_paths.sysfs = sysfs.empty() ? linux_host_paths{}.sysfs : sysfs;
    // Prints one line for each real QV4417 found, and nothing when there are none.
    for (const std::string& name : devices_with_identifiers(qv4417_vendor_id, qv4417_device_id))
        std::fprintf(stderr,
                     "%s: a real QV4417 is in this PC (%s), but this run uses the emulated board; "
                     "MLOX640_HOST=linux drives the real one\n",
                     program, name.c_str());
    std::fflush(stderr);
}
