// A fuzz finding as a regression scenario for `blockhost run`: the run of the finding
// (its state and clock at SimStart, the inputs of each cycle since, in the exact form) and
// the control word, so that the scenario makes the same calls up to the finding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "block_face.h"
#include "civil_time.h"

namespace blockhost {

struct RecordedRun {
  uint16_t control_word = 0;
  CivilTime started;           // the clock at SimStart
  std::vector<uint8_t> state;  // the state array SimStart got
  struct Cycle {
    CivilTime time;                  // the clock the call read
    std::vector<uint8_t> inputs;     // the input values, as the call got them
    std::vector<std::string> texts;  // the input texts (ANSI), by pin index
  };
  std::vector<Cycle> cycles;  // since SimStart, the finding's own included
};

// The scenario text (UTF-8): `comment` lines first, then [setup] with the control word, the
// start time, the state array's size and its non-zero slots, Configure after the run when
// `configure`, and one step per recorded cycle with its clock reading and every input, so
// that the run reads the clock as the fuzz call did. A text the scenario cannot carry (a quote, a
// control byte) is left empty with a comment saying so.
std::string finding_scenario(const RecordedRun& run, const BlockFace& face,
                             const std::vector<std::string>& comment, bool configure);

}  // namespace blockhost
