// What a row of a run's trace is made of: its columns (what each shows) and its cells (a
// number as the block left its 10 bytes, or a text).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "number_format.h"

namespace blockhost {

// What a status cell says of its cycle, for the plot: the block failed (its failure, or an
// x87 exception that the word unmasks), the call broke the contract; either, both or none.
enum CycleMarks : uint8_t { kCycleFailed = 1, kContractBroken = 2 };

// One value of a row: a number (its 10 bytes as the block left them) or a text.
struct TraceCell {
  std::string text;
  bool number = false;
  ValueBytes bytes{};
  uint8_t marks = 0;  // a status cell's CycleMarks

  // The same in place, keeping the text's storage: a row made this way allocates nothing.
  void set_number(const uint8_t* slot) {
    std::memcpy(bytes.data(), slot, bytes.size());
    number = true;
  }
  void set_text(const char* begin, std::size_t length) {
    text.assign(begin, length);
    number = false;
  }
  void set_text(const std::string& shown) { set_text(shown.data(), shown.size()); }
  // The cell as the trace shows it: a number shortest (or exact), a text as it is.
  std::string shown(bool exact) const;
  void show(bool exact, std::string* into) const;
};

enum class ColumnKind {
  kNumber,  // right-aligned
  kText,    // a text pin: in quotes, so that its blanks show
  kPlain,   // run, cycle, time: right-aligned
  kStatus,  // the last column, left-aligned
};

// What a pin column shows: one of the block's inputs or one of its outputs.
enum class PinRole { kNone, kInput, kOutput };

struct TraceColumn {
  TraceColumn(std::string name, ColumnKind kind, PinRole role = PinRole::kNone)
      : name(std::move(name)), kind(kind), role(role) {}
  std::string name;
  ColumnKind kind;
  PinRole role;
};

// The column's name with its role, as a header with marks shows it: "IN0 [in]",
// "hGesamt [out]"; run, cycle, time and status as they are. A spreadsheet or pandas keeps
// the mark with the name.
std::string marked_name(const TraceColumn& column);

}  // namespace blockhost
