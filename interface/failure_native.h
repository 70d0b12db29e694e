// The native build's form of a failure, thrown by raise_failure (failure.h).
#pragma once

#include <stdexcept>
#include <string>

#include "failure.h"

namespace block {

struct BlockFailure : std::runtime_error {
  BlockFailure(FailureKind failure_kind, std::string message)
      : std::runtime_error(std::move(message)), kind(failure_kind) {}
  FailureKind kind;
};

}  // namespace block
