/*
 * Narrows trace rows to the columns named by the user. The constructor turns the names into
 * indexes once, and pick then moves the cells at those indexes out of each row.
 */
#include "column_choice.h"

#include <utility>

#include "command_line.h"
#include "markup.h"

namespace blockhost {

ColumnChoice::ColumnChoice(const std::vector<TraceColumn>& all, const std::string& names)
    : columns_(all) {
  if (names.empty()) return;
  // Needs at least two columns in the trace, as the first two are kept without being named.
  std::vector<TraceColumn> chosen = {all[0], all[1]};
  chosen_ = {0, 1};
  std::string known;
  for (std::size_t i = 2; i < all.size(); ++i) known += (i > 2 ? ", " : "") + all[i].name;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = names.find(',', start);
    // Without a further comma the length is huge, and substr stops at the end of names.
    const std::string name = names.substr(start, comma - start);
    // The search starts behind the two fixed columns, so naming one of them is an error.
    std::size_t found = 2;
    while (found < all.size() && all[found].name != name) ++found;
    if (found == all.size()) {
      std::string cut;
      throw OptionError("--columns: the trace has no column \"" + escaped_text(name, &cut) + cut +
                        "\" (it has " + known + ")");
    }
    chosen_.push_back(found);
    chosen.push_back(all[found]);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  columns_ = std::move(chosen);
}

std::vector<TraceCell>& ColumnChoice::pick(std::vector<TraceCell>& cells) {
  if (chosen_.empty()) return cells;
  picked_.resize(chosen_.size());
  // Swapping avoids copies but leaves cells of an earlier row in the caller's row, which must be
  // filled afresh before the next call.
  for (std::size_t i = 0; i < chosen_.size(); ++i) std::swap(picked_[i], cells[chosen_[i]]);
  return picked_;
}

}  // namespace blockhost
