/*
 * Packs a run's results into messages and unpacks them on the other side. The code writes no field
 * names, so a reader must take the fields in exactly the order its sender put them: change the two
 * together. ResultRowSink and ResultLines let code that knows just a row sink or event lines send
 * results.
 */
#include "run_channel.h"

namespace blockhost {

// A row is its run, time and cell count, then for each cell a kind byte and a value.
void ResultRowSink::row(int run, long long time_ms, const std::vector<TraceCell>& cells) {
  message_.start(MessageKind::kRow)
      .number(run)
      .number(time_ms)
      .number(static_cast<int64_t>(cells.size()));
  for (const TraceCell& cell : cells) {
    // A byte: bit 0 a number, the bits above a status cell's marks.
    const char kind = static_cast<char>((cell.number ? 1 : 0) | cell.marks << 1);
    // The marks have seven bits to fit in. A text cell with marks 3 is sent as 6, and read_row
    // gets 3 back from 6 >> 1.
    message_.raw(&kind, 1);
    if (cell.number) {
      // No length goes with the bytes: both sides rely on the same size of `bytes`.
      message_.raw(cell.bytes.data(), cell.bytes.size());
    } else {
      message_.text(cell.text);
    }
  }
  results_.send(message_);
}

void ResultLines::line(EventStream stream, const std::string& text) {
  MessageOut message(MessageKind::kEvent);
  message.number(static_cast<int64_t>(stream)).text(text);
  results_.send(message);
}

void send_columns(ResultWriter& results, const std::vector<TraceColumn>& columns) {
  MessageOut message;
  message.start(MessageKind::kColumns).number(static_cast<int64_t>(columns.size()));
  for (const TraceColumn& column : columns) {
    message.text(column.name)
        .number(static_cast<int64_t>(column.kind))
        .number(static_cast<int64_t>(column.role));
  }
  results.send(message);
}

void send_break(ResultWriter& results, const RunBreak& broken) {
  MessageOut message(MessageKind::kBreak);
  message.text(broken.export_name)
      .text(broken.kind)
      .text(broken.text)
      .number(broken.run)
      .number(broken.cycle);
  results.send(message);
}

void send_outside_failure(ResultWriter& results) {
  MessageOut message(MessageKind::kOutsideFailure);
  results.send(message);
}

void send_run_end(ResultWriter& results, ExitStatus status) {
  MessageOut message(MessageKind::kRunEnd);
  message.number(static_cast<int64_t>(status));
  results.send(message);
}

std::vector<TraceColumn> read_columns(MessageIn& message) {
  std::vector<TraceColumn> columns;
  // A count of zero gives an empty list. The fields are read in statements of their own because
  // C++ does not fix the order in which a call's arguments are evaluated.
  for (int64_t n = message.number(); n > 0; --n) {
    std::string name = message.text();
    const auto kind = static_cast<ColumnKind>(message.number());
    const auto role = static_cast<PinRole>(message.number());
    columns.emplace_back(std::move(name), kind, role);
  }
  return columns;
}

void read_row(MessageIn& message, int* run, long long* time_ms, std::vector<TraceCell>* cells) {
  *run = static_cast<int>(message.number());
  *time_ms = message.number();
  // Cells kept from the last row hold old values, so the loop sets the kind and marks of each. A
  // number leaves the old `text` in place: look at `number` first.
  cells->resize(static_cast<std::size_t>(message.number()));
  for (TraceCell& cell : *cells) {
    char kind;
    message.raw(&kind, 1);
    cell.number = (kind & 1) != 0;
    // Made unsigned before the shift: a signed char of 0xFE would give 255 instead of 127.
    cell.marks = static_cast<uint8_t>(static_cast<uint8_t>(kind) >> 1);
    if (cell.number) {
      message.raw(cell.bytes.data(), cell.bytes.size());
    } else {
      const std::string_view text = message.text_view();
      cell.set_text(text.data(), text.size());
    }
  }
}

RunBreak read_break(MessageIn& message) {
  RunBreak broken;
  broken.export_name = message.text();
  broken.kind = message.text();
  broken.text = message.text();
  broken.run = static_cast<int>(message.number());
  broken.cycle = message.number();
  return broken;
}

void read_line(MessageIn& message, EventLines& lines) {
  // Taken before the text, as ResultLines::line wrote them.
  const auto stream = static_cast<EventStream>(message.number());
  lines.line(stream, message.text());
}

ExitStatus read_run_end(MessageIn& message) { return static_cast<ExitStatus>(message.number()); }

}  // namespace blockhost
