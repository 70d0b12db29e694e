"""Reads run --plot's SVG pictures as XML and holds them against the CSV trace of the run."""
import csv
import math
import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SVG = "{http://www.w3.org/2000/svg}"
NOT_PLOTTED = {"run", "cycle", "time", "status"}


def path_points(d):
    """The (x, y) pairs of a path's M and L commands, and its H commands' count."""
    pairs = [(float(x), float(y)) for x, y in re.findall(r"[ML](-?[\d.]+) (-?[\d.]+)", d)]
    return pairs, len(re.findall(r"H-?[\d.]+", d))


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
    for panel in panels:
        column = panel.get("data-column")
        series = panel.find(f"{SVG}path[@class='series']")
        points, steps = path_points(series.get("d"))
        if panel.get("data-role") == "text":
            shown = len(rows)
        else:
            shown = sum(math.isfinite(float(row[column])) for row in rows)
        # A point per printed row with a value to show.
        assert len(points) == shown, (name, column, len(points), shown)
        xs = [x for x, _ in points]
        assert xs == sorted(xs), (name, column, "time runs backwards")
        if panel.get("data-role") == "input":
            assert steps > 0, (name, column, "an input is drawn as steps")
        else:
            assert steps == 0, (name, column)
        if panel.get("data-role") == "output" and shown > 1:
            # Its own scale: the lowest and highest value reach the panel's edges.
            frame = panel.find(f"{SVG}rect")
            top, height = float(frame.get("y")), float(frame.get("height"))
            ys = [y for _, y in points]
            values = [float(row[column]) for row in rows if math.isfinite(float(row[column]))]
            if max(values) > min(values):
                assert top < min(ys) < top + 8 and top + height - 8 < max(ys) < top + height, \
                    (name, column, min(ys), max(ys))
    runs = len({row["run"] for row in rows})
    boundaries = root.find(f"{SVG}path[@class='run-boundaries']")
    assert int(boundaries.get("data-count")) == runs - 1, (name, runs)
    assert len(path_points(boundaries.get("d"))[0]) == runs - 1, name
    failed = root.find(f"{SVG}path[@class='failed-cycles']")
    expected_failed = sum(row.get("status", "ok") != "ok" for row in rows)
    assert int(failed.get("data-count")) == expected_failed, (name, expected_failed)
    assert len(path_points(failed.get("d"))[0]) == expected_failed, name
    return len(panels), runs, expected_failed


def main():
    work = Path(sys.argv[1])
    seen = {name: check(work, name) for name in sys.argv[2:]}
    # The fixtures show what they are for: two runs, chosen columns, failed cycles.
    assert seen["kelvaro"][1] == 2 and seen["kelvaro"][2] == 0, seen
    assert seen["chosen"][0] == 3, seen
    assert seen["failing"][2] == 2, seen
    print("plots:", seen)


if __name__ == "__main__":
    main()
