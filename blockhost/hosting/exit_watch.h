// Whether the block ended its process itself. blockhost's stand-ins of the block's imports
// that end a process (ExitProcess, TerminateProcess of its own process, the C run time's
// exit and _exit) note the status where blockhost can read it after the process has gone,
// then end it as asked: a process that ends without that note was ended from outside.
#pragma once

#include <cstdint>

#include "block_library.h"

namespace blockhost {

class ExitWatch {
 public:
  // Where the stand-ins note an end: `asked` set to 1, `code` the status. Null: nowhere.
  static void note_to(volatile int32_t* asked, volatile uint32_t* code);
  // Puts the stand-ins in place of the imports of `library`.
  static void watch(importer::BlockLibrary& library);
};

}  // namespace blockhost
