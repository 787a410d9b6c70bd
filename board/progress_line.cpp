#include "board/progress_line.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr uint64_t redraw_interval_ns = 100'000'000;

struct progress_state {
    bool active = false;  // between start_progress and finish_progress
    bool drawn = false;   // a line is on the screen and not ended
    std::string what;
    uint64_t total = 0;
    uint64_t done = 0;
    uint64_t next_step = 0;       // done at which to look again
    uint64_t started_ns = 0;
    uint64_t last_drawn_ns = 0;
    uint64_t board_started_ns = 0;  // the modelled board clock at the start
    bool board_time = false;        // the time left is the modelled board's
};

progress_state progress;

// "1:05", "12:00:03".
std::string clock_text(uint64_t seconds)
{
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

// The time left at the rate so far: the modelled board's when it keeps
// one, else this run's own.
std::string time_left(uint64_t now_ns)
{
    if (progress.done == 0 || progress.done >= progress.total)
        return progress.done >= progress.total ? "done" : "--:-- left";
    uint64_t spent_ns = now_ns - progress.started_ns;
    uint64_t board_ns = 0;
    if (progress.board_time && modelled_board_time(board_ns))
        spent_ns = board_ns - progress.board_started_ns;
    const long double left_ns = static_cast<long double>(spent_ns) *
                                static_cast<long double>(progress.total - progress.done) /
                                static_cast<long double>(progress.done);
    const std::string text = clock_text(static_cast<uint64_t>(left_ns / 1e9L + 0.5L)) + " left";
    return progress.board_time ? text + " on the board" : text;
}

// The terminal's width, or 80 when it does not say.
std::size_t terminal_columns()
{
    winsize size {};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void draw(uint64_t now_ns)
{
    const uint64_t percent = progress.total == 0 ? 100 : progress.done * 100 / progress.total;
    char figures[128];
    std::snprintf(figures, sizeof figures, ": %3llu%%  %llu of %llu bytes  %s", static_cast<unsigned long long>(percent),
                  static_cast<unsigned long long>(progress.done), static_cast<unsigned long long>(progress.total),
                  time_left(now_ns).c_str());
    // A line that wrapped could not be drawn again in place: a long text
    // gives way in its middle, keeping its start ("Block 3: ") and the
    // file's own name; the figures stay whole.
    std::string what = progress.what;
    const std::size_t room = terminal_columns() - 1;
    const std::size_t used = std::strlen(figures);
    if (what.size() + used > room) {
        const std::size_t keep = room > used + 3 ? room - used - 3 : 0;
        const std::size_t head = std::min<std::size_t>(12, keep / 2);
        what = what.substr(0, head) + "..." + what.substr(what.size() - (keep - head));
    }
    std::printf("\r%s%s\033[K", what.c_str(), figures);
    std::fflush(stdout);
    progress.drawn = true;
    progress.last_drawn_ns = now_ns;
}

}  // namespace

bool progress_at_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void start_progress(const std::string& what, uint64_t total)
{
    if (!progress_at_terminal())
        return;
    progress = progress_state{};
    progress.active = true;
    progress.what = what;
    progress.total = total;
    progress.started_ns = platform_clock_ns();
    progress.board_time = modelled_board_time(progress.board_started_ns);
    draw(progress.started_ns);
}

void show_progress(uint64_t done)
{
    if (!progress.active || done < progress.next_step)
        return;
    progress.done = done > progress.total ? progress.total : done;
    // Look again after a two-hundredth of the job; draw when a tenth of a
    // second has passed, or the line is not on the screen.
    progress.next_step = done + (progress.total / 200 > 0 ? progress.total / 200 : 1);
    const uint64_t now = platform_clock_ns();
    if (!progress.drawn || now - progress.last_drawn_ns >= redraw_interval_ns)
        draw(now);
}

void finish_progress()
{
    if (!progress.active)
        return;
    progress.done = progress.total;
    draw(platform_clock_ns());
    std::printf("\n");
    std::fflush(stdout);
    progress = progress_state{};
}

bool break_progress()
{
    const bool drawn = progress.drawn;
    progress = progress_state{};
    if (!drawn)
        return false;
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

void clear_progress()
{
    if (!progress.drawn)
        return;
    std::printf("\r\033[K");
    std::fflush(stdout);
    progress.drawn = false;
    progress.next_step = 0;
}
