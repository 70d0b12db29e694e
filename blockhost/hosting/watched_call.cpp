#include "watched_call.h"

#include <stdexcept>
#include <string>

#include "call_watchdog.h"

namespace blockhost {

importer::CallResult watched_call(const importer::BlockLibrary& library, const char* name,
                                  const importer::ExportArguments& arguments, uint16_t word,
                                  const char* context) {
  const block::ExportShape* shape = block::find_export(name);
  if (!shape) throw std::runtime_error(std::string(name) + " is no export of the interface");
  const void* function = library.require(name);
  const WatchedCall watched(name, context);
  return importer::call_export(function, *shape, arguments, word);
}

importer::CallResult watched_call(const void* function, const block::ExportShape& shape,
                                  const importer::ExportArguments& arguments, uint16_t word,
                                  int run, long long cycle) {
  CallWatchdog::begin_cycle(shape.name, run, cycle);
  const importer::CallResult result = importer::call_export(function, shape, arguments, word);
  CallWatchdog::end();
  return result;
}

}  // namespace blockhost
