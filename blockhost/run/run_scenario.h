// A scenario's text made ready to run: parsed, and its texts turned from UTF-8 into the
// ANSI code page, as a host passes them.
#pragma once

#include <string>

#include "scenario.h"

namespace blockhost {

// Throws ScenarioError for a fault of a line, a text the code page cannot hold among them.
Scenario prepare_scenario(const std::string& text);

}  // namespace blockhost
