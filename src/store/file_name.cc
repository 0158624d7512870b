/*
 * Finds the file name behind the last slash first, so that the dot search and the upper-casing,
 * which takes in the new extension too, leave folders alone.
 */
#include "store/file_name.h"

namespace store {

std::string& with_extension(std::string& path, std::string_view ext) {
  size_t base = path.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = path.find('.', base);
  if (dot == std::string::npos) {
    path += '.';
  } else {
    path.resize(dot + 1);
  }
  path += ext;
  for (size_t i = base; i < path.size(); ++i) {
    if (path[i] >= 'a' && path[i] <= 'z') path[i] = static_cast<char>(path[i] - 'a' + 'A');
  }
  return path;
}

}  // namespace store
