#include "trace_plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "markup.h"
#include "number_format.h"

namespace blockhost {
namespace {

// The picture's layout in pixels.
constexpr double kWidth = 960, kLeft = 120, kRight = 24;
constexpr double kTitleHeight = 36, kPanelHeight = 96, kPanelGap = 22, kAxisHeight = 44;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr const char* kRunColour = "#555";
constexpr const char* kFailedColour = "#d62728";
constexpr const char* kBrokenColour = "#ff7f0e";
constexpr const char* kInputColour = "#1f77b4";
constexpr const char* kOutputColour = "#2ca02c";

// A coordinate with one decimal: enough on a screen, and a long trace stays small.
void append_coordinate(std::string* out, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  *out += text;
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The step of an axis's ticks: 1, 2 or 5 times a power of ten, about `ticks` ticks to
// `span`.
double tick_step(double span, double ticks) {
  const double rough = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10 * power;
}

std::string attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + xml_text(value) + "\"";
}

// A path's "M x y V y" segment: a vertical mark at x from y1 to y2.
void append_mark(std::string* d, double x, double y1, double y2) {
  *d += d->empty() ? "M" : " M";
  append_coordinate(d, x);
  *d += ' ';
  append_coordinate(d, y1);
  *d += " V";
  append_coordinate(d, y2);
}

std::string marks_path(const char* name, const char* colour, const std::string& d,
                       std::size_t count, const char* dashes) {
  return std::string("<path class=\"") + name + "\"" +
         attribute("data-count", std::to_string(count)) + " d=\"" + d + "\" stroke=\"" + colour +
         "\" stroke-width=\"1\" fill=\"none\"" +
         (dashes ? std::string(" stroke-dasharray=\"") + dashes + "\"" : std::string()) + "/>\n";
}

}  // namespace

TracePlot::TracePlot(std::string title, const std::vector<TraceColumn>& columns, std::FILE* out)
    : title_(std::move(title)), out_(out) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const TraceColumn& column = columns[i];
    if (column.kind == ColumnKind::kStatus) {
      status_cell_ = i;
      has_status_ = true;
    }
    if (column.kind != ColumnKind::kNumber && column.kind != ColumnKind::kText) continue;
    Panel panel;
    panel.name = column.name;
    panel.cell = i;
    panel.input = column.role == PinRole::kInput;
    panel.text = column.kind == ColumnKind::kText;
    panels_.push_back(std::move(panel));
  }
}

void TracePlot::add(int run, long long time_ms, const std::vector<TraceCell>& cells) {
  if (points_.size() >= kMostRows) {
    ++left_out_;
    return;
  }
  if (points_.empty() || run != last_run_) {
    if (!points_.empty()) {
      // The last row of a run holds its values as long as the row before it did.
      run_offset_ms_ = axis_end_ms_ + last_hold_ms_;
      run_starts_.push_back(run_offset_ms_);
      run_numbers_.push_back(run);
      last_hold_ms_ = kFirstHoldMs;
    }
    last_run_ = run;
    run_first_ms_ = time_ms;
  } else {
    last_hold_ms_ =
        run_offset_ms_ + static_cast<double>(time_ms - run_first_ms_) - points_.back().time_ms;
  }
  const double at = run_offset_ms_ + static_cast<double>(time_ms - run_first_ms_);
  axis_end_ms_ = std::max(axis_end_ms_, at);
  bool failed = false, broken = false;
  if (has_status_ && status_cell_ < cells.size()) {
    const TraceCell& status = cells[status_cell_];
    failed = (status.marks & kCycleFailed) != 0;
    broken = (status.marks & kContractBroken) != 0;
    // A status that says more than "ok" without marks still shows, as a failed cycle.
    if (!status.marks && status.text != "ok") failed = true;
  }
  points_.push_back({run, at, failed, broken});
  for (Panel& panel : panels_) {
    double value = NAN;
    if (panel.cell < cells.size()) {
      const TraceCell& cell = cells[panel.cell];
      if (panel.text) {
        // The row keeps the index of its text among the texts where they changed: one
        // string per change, and no search (a counter's text changes nearly every row).
        if (panel.levels.empty() || panel.levels.back() != cell.text)
          panel.levels.push_back(cell.text);
        value = static_cast<double>(panel.levels.size() - 1);
      } else if (cell.number) {
        value = static_cast<double>(value_of(cell.bytes));
      }
    }
    panel.values.push_back(value);
  }
}

double TracePlot::span_ms() const {
  const double span = axis_end_ms_ + last_hold_ms_;
  return span > 0 ? span : 1;
}

double TracePlot::x_of(double time_ms) const { return kLeft + kPlotWidth * time_ms / span_ms(); }

double TracePlot::held_until(std::size_t i) const {
  if (i + 1 < points_.size() && points_[i + 1].run == points_[i].run) return points_[i + 1].time_ms;
  // A run's last row: as long as the row before it held.
  if (i > 0 && points_[i - 1].run == points_[i].run)
    return points_[i].time_ms + (points_[i].time_ms - points_[i - 1].time_ms);
  return points_[i].time_ms + kFirstHoldMs;
}

void TracePlot::finish() {
  if (out_ && !write(out_)) throw std::runtime_error("cannot write the plot");
}

void TracePlot::end_early() {
  if (out_) write(out_);
}

bool TracePlot::write(std::FILE* out) const {
  const std::string text = svg();
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

std::string TracePlot::svg() const {
  const double height =
      kTitleHeight + static_cast<double>(panels_.size()) * (kPanelHeight + kPanelGap) + kAxisHeight;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number_text(kWidth) +
         "\" height=\"" + number_text(height) + "\" viewBox=\"0 0 " + number_text(kWidth) + " " +
         number_text(height) + "\"" + attribute("data-rows", std::to_string(points_.size())) +
         " font-family=\"sans-serif\" font-size=\"11\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  std::string title = title_;
  if (left_out_ > 0) {
    title += " (the first " + std::to_string(points_.size()) + " of " +
             std::to_string(static_cast<long long>(points_.size()) + left_out_) + " printed rows)";
  }
  out += "<text x=\"" + number_text(kLeft) + "\" y=\"22\" font-size=\"14\">" + xml_text(title) +
         "</text>\n";
  double top = kTitleHeight;
  for (const Panel& panel : panels_) {
    out += panel_svg(panel, top);
    top += kPanelHeight + kPanelGap;
  }
  const double plot_top = kTitleHeight, plot_bottom = top - kPanelGap;
  // Run starts, failed cycles and contract breaks cross every panel.
  std::string starts, failed, broken;
  std::size_t failures = 0, breaks = 0;
  for (const double at : run_starts_) append_mark(&starts, x_of(at), plot_top, plot_bottom);
  for (const Point& point : points_) {
    if (point.failed) {
      append_mark(&failed, x_of(point.time_ms), plot_top, plot_bottom);
      ++failures;
    }
    if (point.broken) {
      append_mark(&broken, x_of(point.time_ms), plot_top, plot_bottom);
      ++breaks;
    }
  }
  out += marks_path("run-boundaries", kRunColour, starts, run_starts_.size(), nullptr);
  for (std::size_t i = 0; i < run_starts_.size(); ++i) {
    out += "<text x=\"" + number_text(x_of(run_starts_[i]) + 3) + "\" y=\"" +
           number_text(plot_top - 3) + "\" fill=\"" + kRunColour + "\">run " +
           std::to_string(run_numbers_[i]) + "</text>\n";
  }
  out += marks_path("failed-cycles", kFailedColour, failed, failures, nullptr);
  out += marks_path("contract-breaks", kBrokenColour, broken, breaks, "4 3");
  out += legend_svg();
  out += axis_svg(plot_bottom);
  out += "</svg>\n";
  return out;
}

std::string TracePlot::panel_svg(const Panel& panel, double top) const {
  double low = INFINITY, high = -INFINITY;
  for (const double value : panel.values) {
    if (!std::isfinite(value)) continue;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  if (!(low <= high)) low = high = 0;  // no finite value: an empty panel
  const double margin = low == high ? (low == 0 ? 1 : std::fabs(low) / 2) : 0;
  const double shown_low = low - margin, shown_high = high + margin;
  const double inner_top = top + 4, inner_height = kPanelHeight - 8;
  const auto y_of = [&](double value) {
    return inner_top + inner_height * (shown_high - value) / (shown_high - shown_low);
  };
  const double middle = top + kPanelHeight / 2;
  std::string out = "<g class=\"panel\"" + attribute("data-column", panel.name) +
                    attribute("data-role", panel.text    ? "text"
                                           : panel.input ? "input"
                                                         : "output") +
                    ">\n";
  out += "<rect x=\"" + number_text(kLeft) + "\" y=\"" + number_text(top) + "\" width=\"" +
         number_text(kPlotWidth) + "\" height=\"" + number_text(kPanelHeight) +
         "\" fill=\"#fafafa\" stroke=\"#bbb\"/>\n";
  out += "<text class=\"name\" x=\"8\" y=\"" + number_text(middle + 4) +
         "\" font-weight=\"bold\">" + xml_text(panel.name) + "</text>\n";
  if (panel.text) {
    // A level line, a tick at every change of the text (so that a text that changes every
    // cycle shows each change) and the new text where it starts, as far as labels fit.
    double free_from = 0;
    std::string changes;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (!std::isfinite(panel.values[i])) continue;  // a row without the column
      const bool same = i > 0 && panel.values[i] == panel.values[i - 1];
      const double x = x_of(points_[i].time_ms);
      if (i > 0 && !same) {
        append_mark(&changes, x, middle - 5, middle + 5);
        ++changed;
      }
      const std::string& shown = panel.levels[static_cast<std::size_t>(panel.values[i])];
      const double width = 6.0 * static_cast<double>(shown.size());
      if (same || x < free_from || x + width > kWidth) continue;
      // Blanks kept as they are: a text's alignment is part of it ("   0:00:03").
      out += "<text class=\"change\" x=\"" + number_text(x) + "\" y=\"" + number_text(middle - 8) +
             "\" font-size=\"9\" xml:space=\"preserve\" style=\"white-space: pre\">" +
             xml_text(shown) + "</text>\n";
      free_from = x + width + 8;
    }
    out += marks_path("text-changes", kOutputColour, changes, changed, nullptr);
  } else {
    // Ticks at round numbers, and a zero line where zero is in range.
    const double step = tick_step(shown_high - shown_low, 3);
    for (double tick = std::ceil(shown_low / step) * step; tick <= shown_high + step / 1000;
         tick += step) {
      const double shown = std::fabs(tick) < step / 1000 ? 0 : tick;  // no -0 or 1e-17
      const double y = y_of(shown);
      out += "<line class=\"tick\" x1=\"" + number_text(kLeft - 3) + "\" y1=\"" + number_text(y) +
             "\" x2=\"" + number_text(kLeft) + "\" y2=\"" + number_text(y) +
             "\" stroke=\"#333\"/>\n";
      out += "<text class=\"tick-label\" x=\"" + number_text(kLeft - 5) + "\" y=\"" +
             number_text(y + 4) + "\" text-anchor=\"end\">" + number_text(shown) + "</text>\n";
    }
    if (shown_low < 0 && shown_high > 0) {
      out += "<line class=\"zero-line\" x1=\"" + number_text(kLeft) + "\" y1=\"" +
             number_text(y_of(0)) + "\" x2=\"" + number_text(kLeft + kPlotWidth) + "\" y2=\"" +
             number_text(y_of(0)) + "\" stroke=\"#999\" stroke-width=\"0.8\"/>\n";
    }
  }
  // Every value held over its cycle up to the next row's time, then a step: an output's
  // step shows at the cycle of the input step that caused it. A gap where a value is not
  // finite.
  std::string d;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const double value = panel.values[i];
    if (!std::isfinite(value)) continue;
    const double y = panel.text ? middle : y_of(value);
    const bool joined =
        i > 0 && points_[i - 1].run == points_[i].run && std::isfinite(panel.values[i - 1]);
    if (joined) {
      d += " V";
    } else {
      d += d.empty() ? "M" : " M";
      append_coordinate(&d, x_of(points_[i].time_ms));
      d += ' ';
    }
    append_coordinate(&d, y);
    d += " H";
    append_coordinate(&d, x_of(held_until(i)));
  }
  out += "<path class=\"series\" d=\"" + d + "\" fill=\"none\" stroke=\"" +
         (panel.input ? kInputColour : kOutputColour) + "\" stroke-width=\"1.2\"/>\n";
  out += "</g>\n";
  return out;
}

// What the lines across the panels mean, right of the title.
std::string TracePlot::legend_svg() const {
  struct Entry {
    const char* name;
    const char* colour;
    const char* dashes;
  };
  static const Entry kEntries[] = {{"run start", kRunColour, nullptr},
                                   {"failed cycle", kFailedColour, nullptr},
                                   {"contract broken", kBrokenColour, "4 3"}};
  std::string out = "<g class=\"legend\">\n";
  double x = kWidth - kRight - 300;
  for (const Entry& entry : kEntries) {
    out += "<line x1=\"" + number_text(x) + "\" y1=\"10\" x2=\"" + number_text(x) +
           "\" y2=\"26\" stroke=\"" + entry.colour + "\"" +
           (entry.dashes ? std::string(" stroke-dasharray=\"") + entry.dashes + "\"" : "") + "/>\n";
    out += "<text x=\"" + number_text(x + 5) + "\" y=\"22\">" + entry.name + "</text>\n";
    x += 20 + 6.5 * static_cast<double>(std::strlen(entry.name));
  }
  out += "</g>\n";
  return out;
}

std::string TracePlot::axis_svg(double top) const {
  std::string out = "<g class=\"time-axis\">\n";
  const double span = span_ms();
  // The unit that keeps the labels short.
  double unit_ms = 1000;
  const char* unit = "s";
  if (span >= 2 * 3600000.0) {
    unit_ms = 3600000, unit = "h";
  } else if (span >= 2 * 60000.0) {
    unit_ms = 60000, unit = "min";
  } else if (span < 2000) {
    unit_ms = 1, unit = "ms";
  }
  const double step = tick_step(span / unit_ms, 6);
  for (double tick = 0; tick <= span / unit_ms + step / 1000; tick += step) {
    const double x = x_of(tick * unit_ms);
    out += "<line x1=\"" + number_text(x) + "\" y1=\"" + number_text(top) + "\" x2=\"" +
           number_text(x) + "\" y2=\"" + number_text(top + 5) + "\" stroke=\"#333\"/>\n";
    out += "<text x=\"" + number_text(x) + "\" y=\"" + number_text(top + 18) +
           "\" text-anchor=\"middle\">" + number_text(tick) + "</text>\n";
  }
  out += "<text x=\"" + number_text(kLeft + kPlotWidth / 2) + "\" y=\"" + number_text(top + 36) +
         "\" text-anchor=\"middle\">time since the first printed row (" + unit +
         "), the runs one after the other</text>\n";
  out += "</g>\n";
  return out;
}

}  // namespace blockhost
