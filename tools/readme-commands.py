"""Prints the blockhost commands that Markdown files show in their indented code blocks,
one per line, as printed (a line ending in a backslash goes on in the next)."""
import sys


def commands(path):
    found, pending = [], ""
    with open(path, encoding="utf-8") as markdown:
        for line in markdown:
            if not line.startswith("    "):
                pending = ""
                continue
            text = pending + line.strip()
            if text.endswith("\\"):
                pending = text[:-1].rstrip() + " "
                continue
            pending = ""
            if text.startswith("blockhost "):
                found.append(text)
    return found


def main():
    for path in sys.argv[1:]:
        shown = commands(path)
        if not shown:
            sys.exit(f"{path}: no blockhost command")
        for command in shown:
            print(command)


if __name__ == "__main__":
    main()
