// Menu choice 4: the history browser.
#pragma once
#include "dialog_kit/session.h"
#include "store/program_files.h"

namespace reference {

/// Lists a machine's days twenty at a time; a page filed goes to the
/// machine's report file in `files`, one printed ends its page with a form
/// feed under `page_feed` ("/L").
void browser(dialog_kit::Session& session, const store::ProgramFiles& files, bool page_feed);

}  // namespace reference
