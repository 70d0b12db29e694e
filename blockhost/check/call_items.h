// The checks every export call is held to, as check reports them: their items (each under
// the three control words), the kinds --only and --skip name them by, and the item each
// break of a verdict fails. The calls on zeroed arrays and the working path report the same
// items; every part that unloads the library reports whether a thread of it outlived that.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "block_instance.h"
#include "call_verdict.h"
#include "check_cases.h"
#include "check_sink.h"

namespace blockhost {

// The control words the calls run under, as text ("0x027F", ...), and an item's suffix
// that names them: " (0x027F, 0x037F, 0x1332)".
const std::vector<std::string>& every_word();
const std::string& under_every_word();

// The checks of every export call, in the order they are reported.
enum CallItem {
  kReturns,
  kStackBytes,
  kCalleeSaved,
  kDirectionFlag,
  kNoPendingException,
  kX87StackEmpty,
  kControlWordKept,
  kInsideItsBuffers,
  kWholeSlots,
  kInputsLeft,
  kNoThreadLeft
};
inline constexpr std::size_t kCallItemCount = 11;

// "ESP after return (0x027F, 0x037F, 0x1332)".
std::string call_item(CallItem item);
// The item a break of a verdict fails.
CallItem call_item_of(const CallBreak& broken);
// Every call item with its --only/--skip kind, for a case's table entry.
std::vector<CheckItem> call_check_items();
// Plans every call item of `subject` (an export, or the working path).
void plan_call_checks(const std::string& subject, CheckSink& report);

// The check that no thread of the block runs after its library was unloaded: its subject,
// item and kind; planned by the face, reported by every part that unloads an instance.
inline constexpr const char* kUnloadSubject = "unload";
inline constexpr const char* kUnloadItem = "no thread of the block runs after it is unloaded";
void plan_unload_check(CheckSink& report);
// Unloads `instance` and reports the check.
void check_unload(BlockInstance& instance, CheckSink& report);

// Zeroed arrays as a host sizes them (a slot per pin, so that a write past the last one
// shows, and the state array of blockhost), with a valid instance number for blocks that
// need one.
void allocate_as_a_host(BlockInstance& instance);

}  // namespace blockhost
