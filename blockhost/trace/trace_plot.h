// `blockhost run --plot`: the printed rows as a standalone SVG picture, one panel per
// column on a shared time axis, each with its own value scale, so that counts of 0 to 0.08
// do not vanish beside inputs of 0 to 5.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "row_sink.h"
#include "trace_writer.h"

namespace blockhost {

class TracePlot : public RowSink {
 public:
  // `columns` as the trace has them; run, cycle, time and status get no panel.
  // With `out`, finish() writes the picture there (and throws std::runtime_error when it
  // cannot), end_early() writes what it has.
  TracePlot(std::string title, const std::vector<TraceColumn>& columns, std::FILE* out = nullptr);

  // One printed row: its run, its time in milliseconds, its cells in the columns' order.
  // Rows beyond kMostRows are counted, not drawn.
  void add(int run, long long time_ms, const std::vector<TraceCell>& cells);
  void row(int run, long long time_ms, const std::vector<TraceCell>& cells) override {
    add(run, time_ms, cells);
  }
  void finish() override;
  void end_early() override;

  // More points than a viewer can show or a 32-bit blockhost should hold: a longer trace is
  // drawn up to here, and the title says so (--every thins a long run).
  static constexpr std::size_t kMostRows = 200000;

  // The picture; false when it could not be written.
  bool write(std::FILE* out) const;
  std::string svg() const;

 private:
  struct Panel {
    std::string name;
    std::size_t cell = 0;  // the column it shows
    bool input = false;    // an input (drawn blue) or an output (green)
    bool text = false;     // a text pin: one level per distinct text
    std::vector<double> values;
    std::vector<std::string> levels;  // a text panel's texts where they changed, in order
  };
  struct Point {
    int run;
    double time_ms;  // along the shared axis: the runs one after the other
    bool failed;     // the block failed in the cycle
    bool broken;     // the cycle's call broke the contract
  };
  // How long a run's only row holds its values: a second, the default period.
  static constexpr double kFirstHoldMs = 1000;

  std::string panel_svg(const Panel& panel, double top) const;
  std::string legend_svg() const;
  std::string axis_svg(double top) const;
  double x_of(double time_ms) const;
  double span_ms() const;                      // the shared axis, the last row's hold included
  double held_until(std::size_t point) const;  // when the point's values give way

  std::string title_;
  std::FILE* out_;
  std::vector<Panel> panels_;
  std::size_t status_cell_ = 0;
  bool has_status_ = false;
  std::vector<Point> points_;
  long long left_out_ = 0;          // rows beyond kMostRows
  std::vector<double> run_starts_;  // where each run after the first begins on the axis
  std::vector<int> run_numbers_;    // and its number
  // The runs laid end to end: a run's times shifted to start where the last one ended.
  int last_run_ = 0;
  long long run_first_ms_ = 0;
  double run_offset_ms_ = 0, axis_end_ms_ = 0;
  double last_hold_ms_ = kFirstHoldMs;  // how long the last row so far holds its values
};

}  // namespace blockhost
