// The one way blockhost calls a block's export: marked for the watchdog with where it is
// made, then made through the checking thunk with the arguments of its kind. A call that
// does not return within the time limit ends the command, naming the export and where.
#pragma once

#include <cstdint>

#include "block_exports.h"
#include "block_library.h"

namespace blockhost {

// The export `name` of `library` (std::runtime_error when it has none), where `context`
// says ("check under 0x027F", "reading the pins").
importer::CallResult watched_call(const importer::BlockLibrary& library, const char* name,
                                  const importer::ExportArguments& arguments, uint16_t word,
                                  const char* context);

// An export resolved beforehand, in a run and cycle (0: outside the cycles): no text is
// built per call, so a run of millions of cycles pays nothing measurable for the mark.
importer::CallResult watched_call(const void* function, const block::ExportShape& shape,
                                  const importer::ExportArguments& arguments, uint16_t word,
                                  int run, long long cycle);

}  // namespace blockhost
