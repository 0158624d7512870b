#include "maintenance/maintenance.h"

namespace maintenance {

void initialise_dialog() {}
void naming_dialog() {}
void entry_dialog() {}

}  // namespace maintenance
