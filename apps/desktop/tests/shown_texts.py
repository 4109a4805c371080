"""The texts a user may read: those of the built front end and those the program's own code holds.

Used by the checks of what the window and the program say (linux_words.py, own_commands.py).
`built_texts` looks through every script, style sheet and page Vite wrote: its string and
template literals and the texts between tags, as JSX leaves them in the bundle. `source_texts`
looks through the string literals of the libraries and the desktop (their test helpers left
out), the command table and the tool descriptions AI apps read.
"""
import pathlib
import re

LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)
BUILT_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"|`((?:[^`\\]|\\.)*)`|\'((?:[^\'\\\n]|\\.)*)\'')


def built_files(dist):
    return [p for p in pathlib.Path(dist).rglob("*") if p.suffix in (".js", ".css", ".html")]


def built_texts(files):
    """(where, text) of every literal and tag text of the built files."""
    for page in files:
        text = page.read_text(errors="replace")
        for literal in BUILT_LITERAL.finditer(text):
            yield page.name, next(g for g in literal.groups() if g is not None)
        for piece in re.finditer(r">([^<>{}]{3,})<", text):
            yield page.name, piece.group(1)


def source_folders(root):
    root = pathlib.Path(root)
    # A library's sources sit in libs/<lib>/<target>/, or below one more folder where a library
    # folder holds several include roots (the core's three, the desktop's window).
    libraries = [*(root / "libs").glob("*/pemrik_*"), *(root / "libs").glob("*/*/pemrik_*")]
    return [root / "apps/desktop/pemrik_desktop", root / "apps/desktop/window/pemrik_desktop", root / "apps/desktop/src",
            root / "apps/import/src"] + sorted(
        folder for folder in libraries if folder.is_dir() and not folder.name.endswith("_testing"))


def source_texts(root, folders):
    """(where, text) of every string literal of the sources, and of each JSON file whole."""
    root = pathlib.Path(root)
    for folder in folders:
        for source in folder.rglob("*"):
            if source.suffix not in (".cpp", ".hpp", ".in", ".json"):
                continue
            text = source.read_text(errors="replace")
            if source.suffix == ".json":
                yield str(source.relative_to(root)), text
                continue
            for literal in LITERAL.finditer(text):
                body = literal.group(2) if literal.group(2) is not None else literal.group(3)
                line = text.count("\n", 0, literal.start()) + 1
                yield f"{source.relative_to(root)}:{line}", body


def run(dist, root, check, check_built=None, counted="problems"):
    """Runs `check(where, text, problems)` over every text, and `check_built` too over the built
    front end's; prints what was found and answers the exit status."""
    problems = []
    built = built_files(dist)
    if not built:
        print(f"no built front end in {dist}")
        return 1
    for where, text in built_texts(built):
        check(where, text, problems)
        if check_built:
            check_built(where, text, problems)
    folders = source_folders(root)
    for where, text in source_texts(root, folders):
        check(where, text, problems)
    for problem in problems:
        print(problem)
    print(f"{len(built)} built files and {len(folders)} source folders read: {len(problems)} {counted}")
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0
