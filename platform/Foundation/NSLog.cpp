/*
 * Builds the whole line in memory, the time stamp and program first and the message after, then
 * writes it to standard error. The message is measured before it is formatted, so no fixed buffer
 * cuts it short.
 */
#include "Foundation/NSLog.h"

#include <errno.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

void NSLog(const char* format, ...) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    const size_t used = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%.*s.%03ld %s[%ld] ", static_cast<int>(used), stamp,
                  static_cast<long>(now.tv_usec / 1000), program_invocation_short_name,
                  static_cast<long>(getpid()));

    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string line(prefix);
    // An empty message, or a negative length from a formatting error, still logs the prefix.
    if (length > 0) {
        std::string message(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(&message[0], message.size(), format, args);
        message.resize(static_cast<size_t>(length));
        line += message;
    }
    va_end(args);
    line += '\n';

    // One write per line; a console that refuses it loses the line, as the platform's does.
    const char* rest = line.data();
    size_t left = line.size();
    // A partial write goes on from where it stopped, and an interrupted one is tried again.
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, rest, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        rest += written;
        left -= static_cast<size_t>(written);
    }
}
