/*
 * Joins the message parts and throws them as one exception.
 */
#include "failure_native.h"

namespace block {

void raise_failure(FailureKind kind, std::initializer_list<std::string_view> parts) {
  std::string message;
  // Copies the characters, since unwinding may destroy what the parts view.
  for (const std::string_view part : parts) message.append(part);
  throw BlockFailure(kind, std::move(message));
}

}  // namespace block
