// A seed scenario for `fuzz --seed-scenario`: its steps as the inputs of holds the explorer
// starts runs from.
#pragma once

#include <string>
#include <vector>

#include "block_face.h"
#include "input_explorer.h"

namespace blockhost {

// The steps of the scenario at `path` as holds of the block's inputs, in the order of its
// input pins: repeats played out, up to a thousand holds; its [setup] is not used. Throws
// UserError naming the file for one that cannot be read or used with this block.
std::vector<HeldInputs> seed_steps(const std::string& path, const BlockFace& face);

}  // namespace blockhost
