/*
 * Quits with status 1 if the data file is lost, otherwise returns.
 */
#include "maintenance/lost.h"

#include "platform/console.h"

namespace maintenance {

void end_if_lost(const store::DataFile& data) {
  if (data.lost()) platform::quit(1);
}

}  // namespace maintenance
