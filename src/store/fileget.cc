/*
 * Swaps a path's extension in place: "/a/v1.5/prog.x.y" with "ALL" becomes "/a/v1.5/PROG.ALL", as
 * the dot is sought behind the last slash.
 */
#include "store/fileget.h"

namespace store {

std::string& fileget(std::string& ptr, std::string_view ext) {
  size_t base = ptr.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = ptr.find('.', base);
  if (dot == std::string::npos) {
    ptr += '.';
  } else {
    ptr.resize(dot + 1);
  }
  ptr += ext;
  for (size_t i = base; i < ptr.size(); ++i) {
    if (ptr[i] >= 'a' && ptr[i] <= 'z') ptr[i] = static_cast<char>(ptr[i] - 'a' + 'A');
  }
  return ptr;
}

}  // namespace store
