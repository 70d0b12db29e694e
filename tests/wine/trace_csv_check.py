"""Checks the CSV traces blockhost wrote: every row loads with csv.DictReader with every
cell filled, and the exact form gives back the bytes of the values the block wrote."""
import csv
import struct
import sys
from fractions import Fraction
from pathlib import Path


def rows(path, columns):
    with open(path, newline="", encoding="utf-8") as file:
        reader = csv.DictReader(file)
        assert reader.fieldnames == columns, (path, reader.fieldnames)
        loaded = list(reader)
    assert loaded, path
    for number, row in enumerate(loaded, 1):
        assert None not in row, (path, number, "extra fields")
        empty = [name for name, cell in row.items() if cell is None or cell == ""]
        assert not empty, (path, number, empty)
    return loaded


def extended(value):
    """The 10 bytes of the extended value nearest a whole number or a Fraction."""
    value = Fraction(value)
    if value == 0:
        return bytes(8) + struct.pack("<H", 0)
    sign = 0x8000 if value < 0 else 0
    value = abs(value)
    exponent = value.numerator.bit_length() - value.denominator.bit_length()
    while value >= Fraction(2) ** (exponent + 1):
        exponent += 1
    while value < Fraction(2) ** exponent:
        exponent -= 1
    scaled = value / Fraction(2) ** (exponent - 63)
    significand = round(scaled)  # ties to even, as the x87 rounds
    if significand == 1 << 64:
        significand >>= 1
        exponent += 1
    return struct.pack("<QH", significand, sign | (exponent + 16383))


def main():
    work = Path(sys.argv[1])
    temrix_columns = ["run", "cycle", "time", "hDez", "h", "m", "s", "status"]
    rows(work / "temrix.csv", temrix_columns)
    exact = rows(work / "temrix-exact.csv", temrix_columns)
    kelvaro_inputs = ["IN0", "EN_Abschn", "/WR", "/0/1-RST"]
    kelvaro_outputs = ["hGesamt", "hAbschn", "NC", "$hGesamt", "$hAbschn"]
    kelvaro = rows(work / "kelvaro.csv",
                   ["run", "cycle", "time", *kelvaro_inputs, *kelvaro_outputs, "status"])
    # With marks the header says which columns are inputs and which outputs; the rows are
    # the same.
    marked = rows(work / "kelvaro-marked.csv",
                  ["run", "cycle", "time", *(f"{name} [in]" for name in kelvaro_inputs),
                   *(f"{name} [out]" for name in kelvaro_outputs), "status"])
    assert [list(row.values()) for row in marked] == [list(row.values()) for row in kelvaro]
    assert kelvaro[-1]["run"] == "2" and kelvaro[-1]["cycle"] == "138", kelvaro[-1]
    assert kelvaro[-1]["$hGesamt"] == "      0:04:31", kelvaro[-1]

    # Cycle 3 turns 25.5083333 h into 25 h 30 min 29 s; cycle 4 gives 0.7 h as 42 min; the
    # input cell holds the extended value nearest the decimal in the scenario.
    by_cycle = {row["cycle"]: row for row in exact}
    checks = [("3", "hDez", extended(Fraction("25.5083333"))), ("3", "h", extended(25)),
              ("3", "m", extended(30)), ("3", "s", extended(29)),
              ("4", "hDez", extended(Fraction("0.7"))), ("4", "m", extended(42)),
              ("6", "h", extended(-1)), ("6", "m", extended(-30)),
              ("9", "h", extended(1 << 63))]
    for cycle, column, expected in checks:
        got = bytes.fromhex(by_cycle[cycle][column])
        assert got == expected, (cycle, column, got.hex(), expected.hex())
    # -0 keeps its sign in the exact form.
    assert bytes.fromhex(by_cycle["7"]["h"]) == bytes(8) + struct.pack("<H", 0x8000)
    print("CSV traces load and read back:", ", ".join(p.name for p in sorted(work.glob("*.csv"))))


if __name__ == "__main__":
    main()
