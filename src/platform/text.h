// printf into a std::string: the messages of rooms that do not print.
#pragma once
#include <cstdarg>
#include <string>

namespace platform {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list ap);

}  // namespace platform
