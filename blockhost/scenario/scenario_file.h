// Reading a scenario file (or stdin for "-") within the most a scenario may hold, so that
// a huge input never fills memory; for run's scenario and fuzz's seed scenarios.
#pragma once

#include <cstddef>
#include <string>

namespace blockhost {

// The most a scenario may hold: far beyond any written by hand or by fuzz, and few enough
// bytes that parsing one stays within a 32-bit process's memory.
inline constexpr std::size_t kScenarioLimitMiB = 16;
inline constexpr std::size_t kScenarioLimit = kScenarioLimitMiB << 20;

enum class ReadResult { kRead, kMissing, kTooLarge };

// Reads at most one block more than the limit.
ReadResult read_scenario(const std::string& path, std::string* text);

// What went wrong, for a message: "cannot read PATH", "PATH holds more than 16 MiB, ...";
// `shown` is the path as messages show it.
std::string scenario_read_error(const std::string& shown, ReadResult result);

}  // namespace blockhost
