// Compile-only: every export declared in block_abi.h has exactly the function type of its
// typedef, calling convention and noexcept included. A declaration or a typedef that drifts
// fails the build here, not in a host at run time.
#include <type_traits>

#include "block_abi.h"

static_assert(std::is_same_v<decltype(&NumInputs), BlockPinCountFn>);
static_assert(std::is_same_v<decltype(&NumOutputs), BlockPinCountFn>);
static_assert(std::is_same_v<decltype(&InputName), BlockPinNameFn>);
static_assert(std::is_same_v<decltype(&OutputName), BlockPinNameFn>);
static_assert(std::is_same_v<decltype(&SimStart), BlockRunFn>);
static_assert(std::is_same_v<decltype(&SimStop), BlockRunFn>);
static_assert(std::is_same_v<decltype(&Calculate), BlockRunFn>);
static_assert(std::is_same_v<decltype(&CalculateEx), BlockCalculateExFn>);
static_assert(std::is_same_v<decltype(&Configure), BlockConfigureFn>);
