#include "failure.h"

namespace block {

void raise_failure(FailureKind kind, std::string_view message) {
  throw BlockFailure(kind, std::string(message));
}

}  // namespace block
