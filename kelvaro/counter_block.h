// The operating-hours counter's face: pins, state-slot roles and constants.
#pragma once

#include <string_view>

namespace kelvaro {

inline constexpr std::string_view kInputNames[] = {"IN0", "$PfadDatei", "EN_Abschn", "/WR",
                                                   "/0/1-RST"};
inline constexpr std::string_view kOutputNames[] = {"hGesamt", "hAbschn", "NC", "$hGesamt",
                                                    "$hAbschn"};

// Input pins.
enum Input : unsigned {
  kRun = 0,
  kPathText = 1,
  kSectionEnable = 2,
  kWriteRequest = 3,
  kReset = 4
};
// Output pins; the text outputs' buffers are StringSlots entries 3 and 4.
enum Output : unsigned { kTotalOut = 0, kSectionOut = 1, kTotalText = 3, kSectionText = 4 };

// State slots. Slots not named here are the host's: never read, never written.
enum Slot : unsigned {
  kTotalHours = 0,
  kSectionHours = 1,
  kPrevRun = 4,
  kPrevSectionEnable = 5,
  kLastSecond = 7,
  kLastWeekday = 9,
  kStartupCount = 11,
  kPrevWrite = 12,
  kPrevReset = 13,
  kSettleCount = 14,
  kInstanceNumber = 100,
};
inline constexpr unsigned kStateSlots = 101;

// Logic threshold of every input; the reset's second threshold.
inline constexpr long double kHigh = 2.5L;
inline constexpr long double kResetTotalBelow = 1.0L;
// StartupCount: the store loads in the cycle that begins at 2; the count stops at 3.
inline constexpr long double kLoadAtStartup = 2.0L;
inline constexpr long double kStartupDone = 3.0L;
// SettleCount: the reset acts once the count is above 4; it stops at 5.
inline constexpr long double kSettleLastRecording = 4.0L;
inline constexpr long double kSettleDone = 5.0L;
// Hours added per counted second: the extended value nearest to 0.00027778 (not 1/3600:
// 3600 steps make 1.000008 hours).
inline constexpr long double kHourStep = 0.00027778L;

}  // namespace kelvaro
