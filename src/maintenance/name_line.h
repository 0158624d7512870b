// A typed line as a machine name.
#pragma once
#include <string>
#include <string_view>

namespace maintenance {

enum class NameLine {
  ok,        // `name` holds the name
  blank,     // nothing but blanks: the line does not count, wait for another
  too_long,  // more than 22 bytes once in Shift-JIS
  refused,   // a character Shift-JIS cannot hold, invalid bytes or a control byte
};

/// The whole of one typed line (console encoding) as a name of at most 22
/// CP932 bytes: blanks at its ends dropped, blanks inside kept. A line is
/// taken whole or not at all, so nothing of it is ever left over to become
/// another machine's name. A CR before the line end (a file with DOS line
/// ends piped in) counts as part of the line end.
NameLine name_from_line(std::string_view typed, std::string& name);

}  // namespace maintenance
