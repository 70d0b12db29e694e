// Raises a failure as the structured exception that hosts catch (block_abi.h).
#include <windows.h>

#include "block_abi.h"
#include "failure.h"
#include "text.h"

namespace block {
namespace {
// Holds the message of the last failure; hosts read it while handling the exception.
block::Text last_failure_message;
}  // namespace

void raise_failure(FailureKind kind, std::initializer_list<std::string_view> parts) {
  last_failure_message.clear();
  for (const std::string_view part : parts) last_failure_message.append(part);
  const ULONG_PTR arguments[BLOCK_FAILURE_PARAMETERS] = {
      reinterpret_cast<ULONG_PTR>(last_failure_message.c_str()),
      static_cast<ULONG_PTR>(last_failure_message.size()), static_cast<ULONG_PTR>(kind)};
  RaiseException(BLOCK_FAILURE_CODE, EXCEPTION_NONCONTINUABLE, BLOCK_FAILURE_PARAMETERS, arguments);
  __builtin_unreachable();
}

}  // namespace block
