// How a failure leaves an export. In the DLL this raises the structured exception
// BLOCK_FAILURE_CODE (block_abi.h) with the message; natively it throws BlockFailure
// (failure_native.h) so that the block logic can be tested without Windows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace block {

enum class FailureKind : uint32_t { kRange = 1, kWrite = 2 };

// "Fehler bei Bereichsprüfung", an 8-bit ANSI text (ü is the single byte 0xFC).
inline constexpr std::string_view kRangeFailureMessage =
    "Fehler bei Bereichspr\xFC"
    "fung";

// Ends the current call with a failure whose message is the parts joined. The parts are
// data, never a format. In the DLL the raise unwinds no C++ frames, so callers release
// their temporaries before they call this.
[[noreturn]] void raise_failure(FailureKind kind, std::initializer_list<std::string_view> parts);

}  // namespace block
