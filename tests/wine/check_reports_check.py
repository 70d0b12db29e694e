"""Checks blockhost check's JUnit XML and JSON against its text output, and info --json."""
import json
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

EXPECTED_FAILURES = {
    "temrix": set(),
    "kelvaro": set(),
    "broken_block": {
        ("SimStart", "ESP after return (0x027F, 0x037F, 0x1332)"),
        ("Calculate", "control word unchanged (0x027F, 0x037F, 0x1332)"),
        ("InputName", "names written as length + 1 bytes"),
        ("working path", "ESP after return (0x027F, 0x037F, 0x1332)"),
        ("working path", "control word unchanged (0x027F, 0x037F, 0x1332)"),
    },
    "faulty_hang": {("timeout", "every export call returns within the time limit")},
}
# The checks a hang in the first Calculate call keeps from running: Calculate's own and the
# working path's. The other exports and the pin names are checked in processes of their own
# all the same.
EXPECTED_SKIPPED = {"temrix": 0, "kelvaro": 0, "broken_block": 0, "faulty_hang": 23}


def text_results(path):
    """(subject, item) -> (verdict, detail) from the PASS/FAIL/SKIP lines."""
    results = {}
    lines = path.read_text(encoding="utf-8").splitlines()
    for line in lines[:-1]:
        verdict, rest = line[:4], line[6:]
        subject, item = rest[:12].strip(), rest[13:]
        detail = ""
        if verdict in ("FAIL", "SKIP"):
            item, detail = item.split(": ", 1)
        results[(subject, item)] = (verdict.lower(), detail)
    return results, lines[-1]


def main():
    work = Path(sys.argv[1])
    for block, expected_failures in EXPECTED_FAILURES.items():
        text, last_line = text_results(work / f"{block}.txt")
        report = json.loads((work / f"{block}.json").read_text(encoding="utf-8"))
        assert report["tool"]["name"] == "blockhost", report["tool"]
        assert report["library"]["path"].endswith(f"{block}.dll"), report["library"]
        checks = report["checks"]
        # JSON and text agree check by check, observed values included.
        skipped = {(c["subject"], c["item"]) for c in checks if c["verdict"] == "skip"}
        assert len(skipped) == report["skipped"] == EXPECTED_SKIPPED[block], (block, skipped)
        assert len(checks) == len(text) == report["checks_run"] + len(skipped), (block, len(text))
        for check in checks:
            key = (check["subject"], check["item"])
            verdict, detail = text[key]
            assert check["verdict"] == verdict, (block, key)
            if verdict == "fail":
                assert detail.startswith(check["observed"] + ", expected " + check["expected"]), \
                    (block, key, detail, check)
            elif verdict == "skip":
                assert detail == "not run", (block, key, detail)
            else:
                assert check["observed"] is None and check["expected"] is None, check
        failed = {(c["subject"], c["item"]) for c in checks if c["verdict"] == "fail"}
        assert failed == expected_failures, (block, failed)
        # The members every report has at its top.
        assert report["verdict"] == ("fail" if failed else "pass"), report["verdict"]
        assert report["counts"] == {"checks": report["checks_run"], "failed": len(failed),
                                    "skipped": len(skipped)}, report["counts"]
        verdict_line = f"{len(checks)} checks, {len(failed)} failed" + (
            f", {len(skipped)} skipped" if skipped else "")
        assert last_line.endswith(verdict_line), (last_line, verdict_line)
        # On stderr, where a hang's message follows it.
        stderr_lines = (work / f"{block}.verdict").read_text(encoding="utf-8").splitlines()
        assert any(line.endswith(verdict_line) for line in stderr_lines), stderr_lines

        # JUnit: one testcase per check, the failures with the observed value.
        root = ElementTree.parse(work / f"{block}.xml").getroot()
        suite = root.find("testsuite")
        cases = suite.findall("testcase")
        assert len(cases) == len(checks) == int(suite.get("tests")), block
        assert int(suite.get("failures")) == len(failed), block
        assert int(suite.get("skipped")) == len(skipped), block
        # The class is "library.export", the name "export: item", unique in the suite.
        def key(case):
            library, subject = case.get("classname").split(".", 1)
            assert library == block and case.get("name").startswith(subject + ": "), case.attrib
            return subject, case.get("name")[len(subject) + 2:]
        assert len({c.get("name") for c in cases}) == len(cases), block
        junit_failed = {key(c) for c in cases if c.find("failure") is not None}
        assert junit_failed == failed, (block, junit_failed)
        assert {key(c) for c in cases if c.find("skipped") is not None} == skipped, block
        for case in cases:
            failure = case.find("failure")
            if failure is not None:
                check = next(c for c in checks if (c["subject"], c["item"]) == key(case))
                assert failure.get("message") == check["observed"], (failure.get("message"), check)

        info = json.loads((work / f"{block}.info.json").read_text(encoding="utf-8"))
        names = [e["name"] for e in info["exports"]]
        assert "SimStart" in names and info["cycle_function"] in ("Calculate", "CalculateEx"), info
    kelvaro = json.loads((work / "kelvaro.info.json").read_text(encoding="utf-8"))
    assert [p["name"] for p in kelvaro["inputs"]] == ["IN0", "$PfadDatei", "EN_Abschn", "/WR",
                                                      "/0/1-RST"], kelvaro["inputs"]
    assert kelvaro["inputs"][1]["kind"] == "text" and kelvaro["inputs"][3]["active_low"], kelvaro
    # A path with "ü" (the ANSI byte 0xFC to blockhost) comes out as UTF-8 everywhere.
    for name in ("non_ascii.json", "non_ascii.info.json"):
        report = json.loads((work / name).read_bytes().decode("utf-8"))
        path = report["library"]["path"] if "library" in report else report["path"]
        assert path.endswith("prüf/temrix.dll"), (name, path)
    suite = ElementTree.parse(work / "non_ascii.xml").getroot().find("testsuite")
    assert "prüf/temrix.dll" in suite.get("name"), suite.get("name")
    # And so do the messages that name it.
    messages = (work / "non_ascii.messages").read_bytes().decode("utf-8").splitlines()
    for expected in ("prüf/missing.dll: not found", "cannot read ", "prüf/none.scenario",
                     "cannot write ", "prüf/other.trace.csv: the reference has 0 rows, the run 2"):
        assert any(expected in line for line in messages), (expected, messages)
    check_fuzz_and_compare_reports(work)
    check_several_libraries(work)
    check_merged_compare_reports(work)
    print("check --json, --junit and info --json agree with the text output; fuzz and "
          "run --compare reports agree with each other")


def check_several_libraries(work):
    """One report of several libraries: each library's object as a single check gives it,
    a suite per library, and totals that add up."""
    report = json.loads((work / "several.json").read_text(encoding="utf-8"))
    libraries = report["libraries"]
    assert [Path(entry["library"]["path"]).name for entry in libraries] == \
        ["temrix.dll", "broken_block.dll", "missing.dll"], libraries
    for entry, block in zip(libraries, ["temrix", "broken_block"]):
        single = json.loads((work / f"{block}.json").read_text(encoding="utf-8"))
        assert entry["checks"] == single["checks"], block
    assert "cannot load" in libraries[2]["error"] and "checks" not in libraries[2]
    assert report["failed"] == sum(e.get("failed", 0) for e in libraries) == 5, report
    assert report["checks_run"] == sum(e.get("checks_run", 0) for e in libraries)
    assert report["not_loaded"] == 1, report
    root = ElementTree.parse(work / "several.xml").getroot()
    suites = root.findall("testsuite")
    assert len(suites) == 3, [s.get("name") for s in suites]
    for attribute in ("tests", "failures", "skipped"):
        assert int(root.get(attribute)) == sum(int(s.get(attribute)) for s in suites), attribute
    assert suites[2].find("testcase").find("failure") is not None
    assert int(root.get("failures")) == 6, root.attrib  # the broken block's five and the load
    verdict = (work / "several.verdict").read_text(encoding="utf-8").splitlines()[-1]
    assert verdict == "3 libraries: 200 checks, 5 failed, 1 not loaded", verdict
    # fuzz of several: each library's object as a fuzz of it alone gives it.
    fuzzed = json.loads((work / "fuzz_several.json").read_text(encoding="utf-8"))
    for entry, block in zip(fuzzed["libraries"], ["temrix", "faulty_nan_access_violation"]):
        single = json.loads((work / f"fuzz_{block}.json").read_text(encoding="utf-8"))
        assert {k: v for k, v in entry.items() if k != "library"} == \
            {k: v for k, v in single.items() if k != "library"}, block
    assert fuzzed["findings"] == sum(e["findings"] for e in fuzzed["libraries"]), fuzzed
    root = ElementTree.parse(work / "fuzz_several.xml").getroot()
    assert [s.get("name").split()[-1].split("/")[-1].split("\\")[-1] for s in root] == \
        ["temrix.dll", "faulty_nan_access_violation.dll"], [s.get("name") for s in root]
    assert int(root.get("failures")) == sum(int(s.get("failures")) for s in root) == 2


def check_fuzz_and_compare_reports(work):
    """fuzz and run --compare: the JSON and the JUnit of one call tell the same."""
    for block, found in (("faulty_nan_access_violation", True), ("temrix", False)):
        report = json.loads((work / f"fuzz_{block}.json").read_text(encoding="utf-8"))
        assert (report["findings"] > 0) == found, report
        assert report["verdict"] == ("fail" if found else "pass"), report
        assert report["counts"] == {"calls": report["calls"], "findings": report["findings"]}
        assert all("access violation" in d["finding"] for d in report["described"]), report
        suite = ElementTree.parse(work / f"fuzz_{block}.xml").getroot().find("testsuite")
        cases = suite.findall("testcase")
        assert [c.get("name") for c in cases] == [
            "fuzz under 0x027F", "fuzz under 0x037F", "fuzz under 0x1332"], suite
        assert all(c.get("classname") == f"{block}.fuzz" for c in cases), suite
        failed = [c for c in cases if c.find("failure") is not None]
        assert int(suite.get("failures")) == len(failed), suite.attrib
        assert (len(failed) > 0) == found, block
        # Every failure says what it found, under each word; every case took its time.
        assert all(c.find("failure").text for c in failed), block
        assert all(float(c.get("time")) > 0 for c in cases), block
        words = {d["control_word"] for d in report["described"]}
        assert words <= {c.get("name")[len("fuzz under "):] for c in failed}, (words, failed)
    for name, matches in (("temrix-hours", True), ("changed", False)):
        report = json.loads((work / f"compare_{name}.json").read_text(encoding="utf-8"))
        assert report["matches"] == matches and report["rows"] == 9, report
        assert report["verdict"] == ("pass" if matches else "fail"), report
        assert report["counts"]["rows"] == 9, report
        if not matches:
            assert report["differences"] == [
                "row 4 (run 1, cycle 4), column m: expected 41, got 42"], report
        suite = ElementTree.parse(work / f"compare_{name}.xml").getroot().find("testsuite")
        failures = [c for c in suite.findall("testcase") if c.find("failure") is not None]
        assert len(failures) == int(suite.get("failures")) == (0 if matches else 1), suite
        if not matches:
            assert "expected 41, got 42" in failures[0].find("failure").text, failures


def merge_junit(paths):
    """What a JUnit merger does (junit-report-merger, xunit-viewer): every file's suites in
    one document, suites of the same name taken as one."""
    suites = {}
    for path in paths:
        for suite in ElementTree.parse(path).getroot().iter("testsuite"):
            suites.setdefault(suite.get("name"), []).extend(suite.findall("testcase"))
    return suites


def check_merged_compare_reports(work):
    """Two blocks' run --compare reports, merged: a suite per block, each its own cases."""
    merged = merge_junit([work / f"{block}-job" / "junit.xml" for block in ("temrix", "kelvaro")])
    assert len(merged) == 2, list(merged)
    for (name, cases), block in zip(merged.items(), ("temrix", "kelvaro")):
        assert f"{block}.dll" in name, name
        assert {c.get("classname") for c in cases} == {f"{block}.run"}, (name, cases)
        assert all(float(c.get("time")) >= 0 for c in cases), name


if __name__ == "__main__":
    main()
