#!/usr/bin/env python3
"""Which of the project's C++ sources clang-tidy has to look at.

    tidy_scope.py DATABASE BUILD_DIR BASE_FILE SOURCE...

Prints the sources to check, one a line, after a first line that says why:
"all: <reason>" or "changed since <commit>".

BASE_FILE names the last commit at which every source was checked clean
(`scripts/lint tidy-all` records it). A source needs checking again when it,
or any project file it includes, changed since that commit: the includes come
from the build's own dependency log (`ninja -t deps`), so a changed header
brings back every translation unit that reads it. Every source is checked when
there is no recorded commit, the commit is not in this clone's history, the
checks or the top-level build changed since, or the dependency log is missing a
source; a folder's changed CMakeLists.txt brings back the sources under it.
"""
import json
import os
import shlex
import subprocess
import sys

# A change to any of these can change what clang-tidy reports for any file.
EVERYTHING = (".clang-tidy", "scripts/lint", "scripts/lib/tidy_scope.py", "scripts/lib/cpp_sources.sh",
              "scripts/setup")


def git(*args):
    return subprocess.run(["git", *args], capture_output=True, text=True)


def changed_files(base):
    """Paths (relative to the checkout) changed between `base` and the working tree."""
    changed = set(git("diff", "--name-only", base).stdout.split("\n"))
    changed |= set(git("ls-files", "--others", "--exclude-standard").stdout.split("\n"))
    changed.discard("")
    return changed


def object_of(entry):
    """The object file a compile command writes, relative to its directory."""
    words = shlex.split(entry["command"])
    for i, word in enumerate(words):
        if word == "-o" and i + 1 < len(words):
            return words[i + 1]
        if word.startswith("-o") and len(word) > 2:
            return word[2:]
    return None


def dependency_log(build_dir):
    """{object: [included paths, absolute]} from ninja's log of the last build."""
    out = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    deps, current = {}, None
    for line in out.stdout.split("\n"):
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
            if "(VALID)" not in line:
                # A stale entry says nothing reliable about what the file reads now.
                deps[current] = None
        elif current is not None and deps[current] is not None:
            deps[current].append(os.path.normpath(os.path.join(build_dir, line.strip())))
    return deps


def main():
    database, build_dir, base_file, *sources = sys.argv[1:]
    root = os.getcwd()
    build_dir = os.path.abspath(build_dir)

    def everything(reason):
        print(f"all: {reason}")
        print("\n".join(sources))

    try:
        base = open(base_file).read().strip()
    except OSError:
        return everything("no commit is recorded as checked")
    if not base or git("cat-file", "-e", f"{base}^{{commit}}").returncode != 0:
        return everything(f"the recorded commit {base or '(empty)'} is not in this clone's history")
    changed = changed_files(base)
    build_changes = sorted(p for p in changed if p in EVERYTHING or p == "CMakeLists.txt" or p.endswith(".cmake"))
    if build_changes:
        return everything(f"{build_changes[0]} changed since {base[:12]}")
    # A folder's build file sets how the sources under it compile; the test
    # and benchmark folders' ones set nothing for the sources checked here.
    build_folders = [os.path.join(root, os.path.dirname(p)) + os.sep for p in changed
                     if os.path.basename(p) == "CMakeLists.txt" and not p.startswith(("tests/", "bench/"))]
    deps = dependency_log(build_dir)
    if deps is None:
        return everything(f"the build in {build_dir} has no dependency log")

    objects = {}
    for entry in json.load(open(database)):
        objects.setdefault(entry["file"], []).append(object_of(entry))
    changed_abs = {os.path.join(root, p) for p in changed}
    picked = []
    for source in sources:
        # A source some targets compile twice is covered by whichever of its
        # objects the last build logged.
        logged = [deps[obj] for obj in objects.get(source, []) if deps.get(obj) is not None]
        if not logged:
            return everything(f"the build's dependency log does not cover {os.path.relpath(source, root)}")
        if (source in changed_abs or source.startswith(tuple(build_folders))
                or any(path in changed_abs for reads in logged for path in reads)):
            picked.append(source)
    print(f"changed since {base[:12]}")
    if picked:
        print("\n".join(picked))


if __name__ == "__main__":
    main()
