"""A header exists only for the targets that link its library: a source of a library, compiled
with that library's real compile command (compile_commands.json), finds the headers it may use
and does not find, at all, those of a library it does not link. Testing headers have include
roots of their own that only tests, fuzz targets, benchmarks and test drivers get, so a
production source that includes one does not compile.

    python3 include_roots.py <build>/compile_commands.json
"""

import json
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile

# (the library whose source lends its compile command, the header, whether it is found)
CASES = [
    ("pemrik_mcp", "pemrik_core/drive.hpp", True),
    ("pemrik_mcp", "pemrik_core/links/install.hpp", False),
    ("pemrik_mcp", "pemrik_core/connectors.hpp", False),
    ("pemrik_mcp", "pemrik_core/ingest/mbox.hpp", False),
    ("pemrik_mcp", "pemrik_core_testing/temp_drive.hpp", False),
    ("pemrik_core", "pemrik_core/computer/scan.hpp", False),
    ("pemrik_core_computer", "pemrik_core/computer/scan.hpp", True),
    ("pemrik_core_computer", "pemrik_core/cloud/export.hpp", False),
    ("pemrik_lock", "pemrik_core/drive.hpp", True),
    ("pemrik_lock", "pemrik_secrets/secret_store.hpp", True),
    ("pemrik_lock", "pemrik_core/connectors.hpp", False),
    ("pemrik_lock", "pemrik_sync/error.hpp", False),
    ("pemrik_desktop", "pemrik_core/connectors.hpp", True),
    ("pemrik_desktop", "pemrik_desktop/window/bridge.hpp", False),
    ("pemrik_window", "pemrik_desktop/window/bridge.hpp", True),
    ("pemrik_core", "pemrik_embed_testing/stand_in_models.hpp", False),
    ("pemrik_mcp", "pemrik_mcp_testing/library_head.hpp", False),
    ("pemrik_mcp_tests", "pemrik_mcp_testing/library_head.hpp", True),
    ("pemrik_lock", "pemrik_lock_testing/lock_testing.hpp", False),
    ("pemrik_sync", "pemrik_secrets_testing/memory_secrets.hpp", False),
    ("pemrik_desktop", "pemrik_desktop_testing/harness.hpp", False),
    ("pemrik-desktop", "pemrik_desktop_testing/harness.hpp", False),
    ("pemrik-desktop", "pemrik_lock_testing/lock_testing.hpp", False),
    ("pemrik_desktop_tests", "pemrik_desktop_testing/harness.hpp", True),
]

# Flags that write files beside the object; the probe only preprocesses.
WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
ALONE = {"-c", "-MD", "-MMD"}


def command_of(entries, library):
    """The arguments, folder and source of the compile command of a .cpp of `library`."""
    objects = f"CMakeFiles/{library}.dir/"
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        output = entry.get("output") or arguments[arguments.index("-o") + 1]
        if objects in output and entry["file"].endswith(".cpp"):
            return arguments, entry["directory"], entry["file"]
    return None


def probe_arguments(arguments, source, probe):
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in WITH_VALUE:
            skip = True
        elif argument in ALONE or argument == source:
            continue
        else:
            kept.append(argument)
    if os.path.basename(kept[0]) == "ccache":
        kept = kept[1:]
    return kept + ["-E", "-o", os.devnull, probe]


def main():
    database = sys.argv[1]
    entries = json.loads(pathlib.Path(database).read_text())
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for library, header, found in CASES:
            command = command_of(entries, library)
            if command is None:
                failures.append(f"no compile command for a source of {library}")
                continue
            arguments, directory, source = command
            probe = os.path.join(scratch, "probe.cpp")
            pathlib.Path(probe).write_text(f'#include "{header}"\n')
            run = subprocess.run(probe_arguments(arguments, source, probe), cwd=directory,
                                 capture_output=True, text=True)
            missing = "No such file" in run.stderr or "file not found" in run.stderr
            if found and run.returncode != 0:
                failures.append(f"{library}: {header} should be found, but:\n{run.stderr}")
            elif not found and not (run.returncode != 0 and missing):
                failures.append(f"{library}: {header} is reachable, though its library is not linked")
            else:
                print(f"{library}: {header} {'found' if found else 'not found'}, as it should be")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
