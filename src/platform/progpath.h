// Where the program file lies: its data and report files lie beside it.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The program file's real full path: /proc/self/exe, or where `argv0`
/// leads as a shell finds a command when /proc cannot be read. Nothing when
/// neither finds it: the caller must not guess (a data file made in the
/// current folder would hide the player's own).
std::optional<std::string> program_path(const char* argv0);

/// How a shell finds the command `argv0`, as an absolute path not yet
/// resolved: with a "/" in it, made absolute against `cwd`; otherwise the
/// first entry of `path` (colon-separated; an empty entry is the current
/// folder; unset: the system's default search path) where `is_program`
/// accepts it. Nothing when not found, or when a relative path is needed
/// and `cwd` is empty.
std::optional<std::string> find_command(std::string_view argv0, std::string_view cwd,
                                        const char* path,
                                        const std::function<bool(const std::string&)>& is_program);

}  // namespace platform
