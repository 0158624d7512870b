/*
 * Joins the caller's words and the errno text with a colon.
 */
#include "platform/status.h"

#include "platform/encoding.h"

namespace platform {

Status Status::sys(int err, std::string what) {
  what += ": ";
  what += errtext(err);
  return {Fault::sys, err, std::move(what)};
}

}  // namespace platform
