// The engine's message and option text helpers: printf-style formatting of any length and
// blank trimming, one of each for every stage and the option dispatcher.
#pragma once

#include <cstdarg>
#include <string>

// printf-style text, as long as it comes out: a message naming a long path keeps all of it.
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
// The text without leading and trailing spaces, tabs and line ends.
std::string Trim(const std::string &s);
