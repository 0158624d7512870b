// File names beside the program file, made from the program path.
#pragma once
#include <string>
#include <string_view>

namespace store {

/// Rewrites the path in place so that its file name ends in `ext`: the
/// file name is cut right behind its first "." ("." and `ext` appended when
/// it has none) and upper-cased. The directory part stays as it is, since
/// on Linux a "." or a lower-case letter there names another place.
/// Applying it again to its own result only swaps the extension.
std::string& with_extension(std::string& path, std::string_view ext);

}  // namespace store
