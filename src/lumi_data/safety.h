// The safety copy a command makes before it changes the data file.
#pragma once
#include "lumi_data/context.h"
#include "store/image.h"

namespace lumi_data {

/// Copies the data file `held` holds, as it is, into the backup folder
/// beside it, and says where. False after saying why it could not.
bool make_safety_copy(Context& ctx, const store::HeldData& held);

}  // namespace lumi_data
