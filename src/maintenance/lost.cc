#include "maintenance/lost.h"

#include "platform/console.h"
#include "store/datafile.h"

namespace maintenance {

void end_if_lost() {
  if (store::lost()) platform::quit(1);
}

}  // namespace maintenance
