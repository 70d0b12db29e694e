// The counter store: one INI file per block instance, section "BetriebsStd", keys
// "hGesamt", "hAbschn" and "ENAbschn_old", and the process-wide table of store paths.
#pragma once

#include <cstdint>
#include <string_view>

#include "text.h"

namespace kelvaro {

inline constexpr unsigned kInstanceCount = 50;

// The instance's table index: slot 100 rounded under the caller's rounding mode. Raises the
// range failure for a result outside 1 to 50 (and for a NaN or a too large value when
// invalid is masked; otherwise that exception traps).
unsigned instance_index(const uint8_t* state);

// Resolves the instance's store path from the "$PfadDatei" text (null: empty), records it
// and loads TotalHours, SectionHours (normalised to whole hours plus whole steps) and
// PrevSectionEnable. A path too long for the platform or naming a device reads as a
// missing file.
void load_counters(uint8_t* state, const char* path_text);

// Writes the three slots to the recorded path (store_file.h: through a copy that replaces
// the store, or in place when that cannot be done). Writes nothing while this run has not
// loaded the store (StartupCount below 3) or nothing is recorded for the index. Raises the
// write failure naming the path.
void save_counters(const uint8_t* state);

// The text Configure shows: the 46-character caption and the recorded path.
block::Text configure_message(const uint8_t* state);

// Configure: shows that text in the message window, titled with the host's application
// title.
void configure(const uint8_t* state);

// The default application title of a program path: the file name without its folder and
// from its first period on, the letters after the first in lower case.
block::Text application_title(std::string_view program_path);

}  // namespace kelvaro
