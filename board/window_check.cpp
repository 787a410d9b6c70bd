/*
 * Asks the host whether the window still holds; when it does not, prints the host's reason as an
 * ERROR line.
 */
#include "board/window_check.h"

#include "board/failure_report.h"
#include "platform/platform.h"

#include <string>

bool window_still_ours()
{
    std::string what;
    if (host_window_holds(what))
        return true;
    print_failure("ERROR: %s\n", what.c_str());
    return false;
}
