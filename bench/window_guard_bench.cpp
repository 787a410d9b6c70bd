// Cost of the Linux host's check that the window is still the bridge's
// (the reads of register 0x30 and the Command register through the
// device's config file, a stat of it and a read of its resource file), on
// the host that the MLOX640_* settings name: bench/run points it at a tree
// of files that stands in for sysfs. Brings the board up, then times the
// check and prints nanoseconds per check of the best round.
//
//   window_guard_bench [rounds]     (default 5)
#include "board/bring_up.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr int checks_per_round = 2000;

uint64_t wall_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    start_platform("window_guard_bench");
    if (!host_has_real_bridge()) {
        std::fprintf(stderr, "window_guard_bench: MLOX640_HOST=linux is needed\n");
        return 1;
    }
    bring_up_board();
    std::fflush(stdout);
    uint64_t best = ~uint64_t{0};
    std::string what;
    for (int round = 0; round < rounds; ++round) {
        const uint64_t start = wall_ns();
        for (int i = 0; i < checks_per_round; ++i)
            if (!host_window_holds(what)) {
                std::fprintf(stderr, "window_guard_bench: %s\n", what.c_str());
                return 1;
            }
        const uint64_t spent = wall_ns() - start;
        if (spent < best)
            best = spent;
    }
    std::printf("window check %.0f ns\n", static_cast<double>(best) / checks_per_round);
    shut_down_board();
    return 0;
}
