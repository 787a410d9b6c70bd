/*
 * Keeps one flag that print_failure and note_failure set and nothing here clears, for
 * failure_reported; report_file_problem does not set it. Messages first end any progress line, so
 * that they start on a line of their own.
 */
#include "board/failure_report.h"

#include "board/progress_line.h"
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>

static bool any_failure = false;

void print_failure(const char* format, ...)
{
    any_failure = true;
    break_progress();
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

void note_failure()
{
    any_failure = true;
}

bool failure_reported()
{
    return any_failure;
}

void report_file_problem(const char* path, const char* reason)
{
    break_progress();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", program_name(), path, reason);
}
