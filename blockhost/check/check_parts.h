// The checks of `blockhost check` in parts that each run in a process of their own (or
// all in one): the library's face (loading, exports, imports), the export calls under one
// control word, and one set of pin names. Each part loads the library afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check_sink.h"

namespace blockhost {

// The control words every call check runs under, as text.
const std::vector<std::string>& every_checked_word();

// Loading under every word, the exports, the imports; plans the call checks of every export
// and the name checks, and names the pin name parts. Throws LibraryError when the
// library cannot be loaded.
void check_library_face(const std::string& path, CheckSink& sink);

// Every interface export called under `word` on a fresh instance, from the export at
// `first` in the face's list on (the ones before it ran in a process that ended), but for
// the `hung` ones.
void check_calls_under(const std::string& path, uint16_t word, unsigned first,
                       const std::vector<std::string>& hung, CheckSink& sink);

// The pin names of `name_export`, for every index and three kinds of upper bits of EAX.
void check_pin_names(const std::string& path, const std::string& count_export,
                     const std::string& name_export, CheckSink& sink);

// The item of a call's "returns without an exception" check, for a process that ended in it.
std::string returns_item();

// The kind of a check for --only and --skip; "" for the timeout and host failures, which
// have none and are always reported.
std::string check_kind(const std::string& subject, const std::string& item);

}  // namespace blockhost
