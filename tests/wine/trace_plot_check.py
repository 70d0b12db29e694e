"""Reads run --plot's SVG pictures as XML and holds them against the CSV trace of the run."""
import csv
import math
import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

XML_SPACE = "{http://www.w3.org/XML/1998/namespace}space"
SVG = "{http://www.w3.org/2000/svg}"
NOT_PLOTTED = {"run", "cycle", "time", "status"}


def path_points(d):
    """The (x, y) pairs of a path's M commands and of its marks' "M x y V y" segments."""
    return [(float(x), float(y)) for x, y in re.findall(r"M(-?[\d.]+) (-?[\d.]+)", d)]


def holds(d):
    """A series path's holds: (from x, to x, y) for each "M x y H x" or "V y H x"."""
    found, x = [], None
    for command, first, second in re.findall(r"([MVH])(-?[\d.]+)(?: (-?[\d.]+))?", d):
        if command == "M":
            x, y = float(first), float(second)
        elif command == "V":
            y = float(first)
        else:
            found.append((x, float(first), y))
            x = float(first)
    return found


def is_round(value):
    """1, 2 or 5 times a power of ten, or a whole multiple of one, as tick labels are."""
    if value == 0:
        return True
    for step in (10.0 ** n * f for n in range(-12, 13) for f in (1, 2, 5)):
        if abs(value / step - round(value / step)) < 1e-6 and abs(value) / step < 20:
            return True
    return False


def statuses(rows):
    """Rows whose cycle failed and rows whose call broke the contract, by their status."""
    failed = [row for row in rows if row["status"].startswith(("failed:", "raised"))]
    broken = [row for row in rows
              if any(part.startswith(("left ", "wrote ")) for part in row["status"].split("; "))]
    return failed, broken


def check(work, name):
    with open(work / f"{name}.csv", newline="", encoding="utf-8") as file:
        rows = list(csv.DictReader(file))
    root = ElementTree.parse(work / f"{name}.svg").getroot()
    assert root.tag == SVG + "svg", root.tag
    assert int(root.get("data-rows")) == len(rows), (name, root.get("data-rows"), len(rows))
    columns = [c for c in rows[0] if c not in NOT_PLOTTED]
    panels = root.findall(f"{SVG}g[@class='panel']")
    # A panel per column, in the trace's order.
    assert [p.get("data-column") for p in panels] == columns, (name, columns)
    starts = {}  # column -> the x of each printed row's hold
    for panel in panels:
        column = panel.get("data-column")
        series = holds(panel.find(f"{SVG}path[@class='series']").get("d"))
        text = panel.get("data-role") == "text"
        shown = [i for i, row in enumerate(rows)
                 if text or math.isfinite(float(row[column]))]
        # Every value held over its cycle: a hold per printed row with a value to show, up
        # to where the next row's begins.
        assert len(series) == len(shown), (name, column, len(series), len(shown))
        for (x0, x1, _), (next_x0, _, _) in zip(series, series[1:]):
            assert x0 < x1 <= next_x0 + 0.05, (name, column, x0, x1, next_x0)
        starts[column] = dict(zip(shown, (x0 for x0, _, _ in series)))
        if text:
            # A mark at every change of the text, whether its label fits or not.
            changes = sum(a[column] != b[column] for a, b in zip(rows, rows[1:]))
            marks = panel.find(f"{SVG}path[@class='text-changes']")
            assert int(marks.get("data-count")) == changes, (name, column, changes)
            assert len(path_points(marks.get("d"))) == changes, (name, column)
            # The labels show the texts as they are, runs of blanks too.
            texts = {row[column] for row in rows}
            for label in panel.findall(f"{SVG}text[@class='change']"):
                assert label.get(XML_SPACE) == "preserve", (name, column)
                assert label.text in texts, (name, column, label.text)
            continue
        values = [float(rows[i][column]) for i in shown]
        frame = panel.find(f"{SVG}rect")
        top, height = float(frame.get("y")), float(frame.get("height"))
        if values and max(values) > min(values):
            # Its own scale: the lowest and highest value reach the panel's edges.
            ys = [y for _, _, y in series]
            assert top < min(ys) < top + 8 and top + height - 8 < max(ys) < top + height, \
                (name, column, min(ys), max(ys))
        # Ticks at round numbers, at least two; a zero line where zero is in range.
        labels = [float(t.text) for t in panel.findall(f"{SVG}text[@class='tick-label']")]
        assert len(labels) >= 2 and all(is_round(v) for v in labels), (name, column, labels)
        # (A panel whose values are all one gets a margin: around 0 it is -1 to 1.)
        zero = panel.find(f"{SVG}line[@class='zero-line']")
        in_range = not values or min(values) < 0 < max(values) or min(values) == max(values) == 0
        assert (zero is not None) == in_range, (name, column, values and (min(values), max(values)))
    runs = len({row["run"] for row in rows})
    boundaries = root.find(f"{SVG}path[@class='run-boundaries']")
    assert int(boundaries.get("data-count")) == runs - 1, (name, runs)
    assert len(path_points(boundaries.get("d"))) == runs - 1, name
    failed, broken = statuses(rows)
    for kind, expected in (("failed-cycles", failed), ("contract-breaks", broken)):
        marks = root.find(f"{SVG}path[@class='{kind}']")
        assert int(marks.get("data-count")) == len(expected), (name, kind, len(expected))
        assert len(path_points(marks.get("d"))) == len(expected), (name, kind)
    legend = [t.text for t in root.findall(f"{SVG}g[@class='legend']/{SVG}text")]
    assert legend == ["run start", "failed cycle", "contract broken"], legend
    return {"panels": len(panels), "runs": runs, "failed": len(failed), "broken": len(broken),
            "starts": starts, "rows": rows}


def step_at_its_cause(seen, name, cause, effect):
    """The output's step is drawn at the x of the input step that caused it."""
    rows, starts = seen[name]["rows"], seen[name]["starts"]
    steps = [i for i in range(1, len(rows)) if rows[i][cause] != rows[i - 1][cause]]
    assert steps, (name, cause)
    for i in steps:
        assert rows[i][effect] != rows[i - 1][effect], (name, i)
        assert abs(starts[effect][i] - starts[cause][i]) < 0.05, (name, i)


def main():
    work = Path(sys.argv[1])
    seen = {name: check(work, name) for name in sys.argv[2:]}
    # The fixtures show what they are for: two runs, chosen columns, failed cycles, contract
    # breaks, a step response, a text that changes every cycle.
    assert seen["kelvaro"]["runs"] == 2 and seen["kelvaro"]["failed"] == 0, seen["kelvaro"]
    assert seen["chosen"]["panels"] == 3
    assert seen["failing"]["failed"] == 2 and seen["failing"]["broken"] == 0
    assert seen["pending"]["broken"] > 0 and seen["pending"]["failed"] == 0
    step_at_its_cause(seen, "step", "x", "y")
    labels = seen["step"]["rows"]
    assert all(a["$label"] != b["$label"] for a, b in zip(labels, labels[1:])), labels
    print("plots:", {name: {k: v for k, v in found.items() if k not in ("starts", "rows")}
                     for name, found in seen.items()})


if __name__ == "__main__":
    main()
