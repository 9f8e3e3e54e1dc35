#pragma once

// The platform's console log: one line on standard error, "<date> <time> <program>[<pid>]
// <message>", the message formatted as printf does. Any thread may call it; each line is
// written with one call, so lines of different threads do not mix.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
