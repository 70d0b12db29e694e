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

// The step of the axis ticks: 1, 2 or 5 times a power of ten, about six ticks to `span`.
double tick_step(double span) {
  const double rough = span / 6;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10 * power;
}

std::string attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + xml_text(value) + "\"";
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
      run_offset_ms_ = axis_end_ms_;
      run_starts_.push_back(run_offset_ms_);
      run_numbers_.push_back(run);
    }
    last_run_ = run;
    run_first_ms_ = time_ms;
  }
  const double at = run_offset_ms_ + static_cast<double>(time_ms - run_first_ms_);
  axis_end_ms_ = std::max(axis_end_ms_, at);
  const bool failed =
      has_status_ && status_cell_ < cells.size() && cells[status_cell_].text != "ok";
  points_.push_back({run, at, failed});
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

double TracePlot::x_of(double time_ms) const {
  const double span = axis_end_ms_ > 0 ? axis_end_ms_ : 1;
  return kLeft + kPlotWidth * time_ms / span;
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
  // Run boundaries and failed cycles cross every panel.
  const auto marks = [&](const char* name, const char* colour, const std::vector<double>& at) {
    std::string d;
    for (const double time_ms : at) {
      d += d.empty() ? "M" : " M";
      append_coordinate(&d, x_of(time_ms));
      d += ' ';
      append_coordinate(&d, plot_top);
      d += " V";
      append_coordinate(&d, plot_bottom);
    }
    out += std::string("<path class=\"") + name + "\"" +
           attribute("data-count", std::to_string(at.size())) + " d=\"" + d + "\" stroke=\"" +
           colour + "\" stroke-width=\"1\" fill=\"none\"/>\n";
  };
  marks("run-boundaries", "#555", run_starts_);
  for (std::size_t i = 0; i < run_starts_.size(); ++i) {
    out += "<text x=\"" + number_text(x_of(run_starts_[i]) + 3) + "\" y=\"" +
           number_text(plot_top - 3) + "\" fill=\"#555\">run " + std::to_string(run_numbers_[i]) +
           "</text>\n";
  }
  std::vector<double> failed;
  for (const Point& point : points_) {
    if (point.failed) failed.push_back(point.time_ms);
  }
  marks("failed-cycles", "#d62728", failed);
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
  std::string out = "<g class=\"panel\"" + attribute("data-column", panel.name) +
                    attribute("data-role", panel.text    ? "text"
                                           : panel.input ? "input"
                                                         : "output") +
                    ">\n";
  out += "<rect x=\"" + number_text(kLeft) + "\" y=\"" + number_text(top) + "\" width=\"" +
         number_text(kPlotWidth) + "\" height=\"" + number_text(kPanelHeight) +
         "\" fill=\"#fafafa\" stroke=\"#bbb\"/>\n";
  out += "<text class=\"name\" x=\"8\" y=\"" + number_text(top + kPanelHeight / 2 + 4) +
         "\" font-weight=\"bold\">" + xml_text(panel.name) + "</text>\n";
  // The scale: the highest and lowest value at the panel's edges. A text panel has a level
  // line and each new text where it starts, as far as the labels leave room.
  if (panel.text) {
    double free_from = 0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (!std::isfinite(panel.values[i])) continue;  // a row without the column
      const double x = x_of(points_[i].time_ms);
      const std::string& shown = panel.levels[static_cast<std::size_t>(panel.values[i])];
      const double width = 6.0 * static_cast<double>(shown.size());
      if ((i > 0 && panel.values[i] == panel.values[i - 1]) || x < free_from ||
          x + width > kWidth) {
        continue;
      }
      out += "<text class=\"change\" x=\"" + number_text(x) + "\" y=\"" +
             number_text(top + kPanelHeight / 2 - 6) + "\" font-size=\"9\">" + xml_text(shown) +
             "</text>\n";
      free_from = x + width + 8;
    }
  } else {
    for (const double value : {high, low}) {
      out += "<text x=\"" + number_text(kLeft - 4) + "\" y=\"" + number_text(y_of(value) + 4) +
             "\" text-anchor=\"end\">" + number_text(value) + "</text>\n";
    }
  }
  // One point per printed row, a gap where a value is not finite; an input's line stays
  // level up to the next row's time, then steps.
  std::string d;
  bool drawing = false;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const double value = panel.values[i];
    const bool new_run = i > 0 && points_[i].run != points_[i - 1].run;
    if (!std::isfinite(value)) {
      drawing = false;
      continue;
    }
    const double x = x_of(points_[i].time_ms),
                 y = panel.text ? top + kPanelHeight / 2 : y_of(value);
    if (drawing && panel.input && !new_run) {
      d += " H";
      append_coordinate(&d, x);
    }
    d += !drawing || new_run ? (d.empty() ? "M" : " M") : " L";
    append_coordinate(&d, x);
    d += ' ';
    append_coordinate(&d, y);
    drawing = true;
  }
  out += "<path class=\"series\" d=\"" + d + "\" fill=\"none\" stroke=\"" +
         (panel.input ? "#1f77b4" : "#2ca02c") + "\" stroke-width=\"1.2\"/>\n";
  out += "</g>\n";
  return out;
}

std::string TracePlot::axis_svg(double top) const {
  std::string out = "<g class=\"time-axis\">\n";
  const double span_ms = axis_end_ms_ > 0 ? axis_end_ms_ : 1;
  // The unit that keeps the labels short.
  double unit_ms = 1000;
  const char* unit = "s";
  if (span_ms >= 2 * 3600000.0) {
    unit_ms = 3600000, unit = "h";
  } else if (span_ms >= 2 * 60000.0) {
    unit_ms = 60000, unit = "min";
  } else if (span_ms < 2000) {
    unit_ms = 1, unit = "ms";
  }
  const double step = tick_step(span_ms / unit_ms);
  for (double tick = 0; tick <= span_ms / unit_ms + step / 1000; tick += step) {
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
