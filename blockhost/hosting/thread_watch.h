// The threads a block starts and leaves running. blockhost sees every thread as it starts
// and ends (a callback of its own image that the loader calls for every thread, and the
// block's CreateThread), and counts those the block started (through its CreateThread, or
// with a start address in its image) that still run: one a call leaves running, or one that
// outlives the library's unload, breaks the contract (a host's blocks run on its thread and
// start none; a thread in an unloaded image faults).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "block_library.h"

namespace blockhost {

class ThreadWatch {
 public:
  // Watches the threads of the library `library`, its file named `name` ("late.dll"):
  // installs the stand-in of its CreateThread and takes its image's bounds.
  static void watch(importer::BlockLibrary& library, const std::string& name);
  // Whether a thread of the block runs that no call was told of yet: cheap, for every call.
  static bool any_new();
  // Those threads, each told once from now on: "started at late.dll+0x1A2B".
  static std::vector<std::string> take_new();
  // Every thread of the block that still runs, told or not.
  static std::vector<std::string> running();
  // Once the library is unloaded: the threads of it that still run after `wait_ms` (one that
  // ends with its library ends then; one that runs in the unloaded image faults meanwhile).
  static std::vector<std::string> left_after_unload(unsigned wait_ms);
};

}  // namespace blockhost
