// The real console: standard input as a raw terminal or as a plain byte
// stream, standard output through the encoding conversion.
#pragma once
#include "platform/console.h"

namespace platform {

/// The process's one real console, made on first use. Making it puts a
/// terminal on standard input into raw mode; the settings found are put
/// back on every way out (exit, signals, suspend).
Console& real_console();

/// Puts the terminal back as it was found (safe to repeat, and to call
/// when standard input is no terminal). main's exit path calls it.
void restore_terminal();

}  // namespace platform
