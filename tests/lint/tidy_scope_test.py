"""scripts/lib/tidy_scope.py against a small real project built with Ninja."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCOPE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib", "tidy_scope.py")


def run(*args, cwd):
    return subprocess.run(args, cwd=cwd, check=True, capture_output=True, text=True).stdout


class TidyScope(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.write("CMakeLists.txt", """\
            cmake_minimum_required(VERSION 3.20)
            project(scope CXX)
            set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
            add_subdirectory(src)
            add_subdirectory(tests)
        """)
        self.write("src/CMakeLists.txt", """\
            add_library(one STATIC reads_header.cpp alone.cpp)
            add_library(two STATIC reads_header.cpp)
        """)
        self.write("tests/CMakeLists.txt", "# no tests here\n")
        self.write("src/shared.hpp", "inline int shared() { return 1; }\n")
        self.write("src/reads_header.cpp", '#include "shared.hpp"\nint f() { return shared(); }\n')
        self.write("src/alone.cpp", "int g() { return 2; }\n")
        self.write(".clang-tidy", "Checks: '-*'\n")
        self.write(".gitignore", "build/\n.base\n")
        run("git", "init", "-q", cwd=self.root)
        run("git", "-c", "user.name=t", "-c", "user.email=t@t", "add", "-A", cwd=self.root)
        run("git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "base", cwd=self.root)
        self.base = run("git", "rev-parse", "HEAD", cwd=self.root).strip()
        self.write_base(self.base)
        run("cmake", "-S", ".", "-B", "build", "-G", "Ninja", cwd=self.root)
        run("cmake", "--build", "build", cwd=self.root)
        self.sources = [os.path.join(self.root, "src", name) for name in ("reads_header.cpp", "alone.cpp")]

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(textwrap.dedent(text))

    def write_base(self, commit):
        with open(os.path.join(self.root, ".base"), "w") as f:
            f.write(commit + "\n")

    def scope(self):
        out = subprocess.run([sys.executable, SCOPE, "build/compile_commands.json", "build", ".base", *self.sources],
                             cwd=self.root, check=True, capture_output=True, text=True).stdout.splitlines()
        return out[0], [os.path.basename(p) for p in out[1:]]

    def test_scoped_runs_follow_sources_and_the_headers_they_read(self):
        cases = [
            ("nothing changed", {}, []),
            ("a header changed", {"src/shared.hpp": "inline int shared() { return 3; }\n"}, ["reads_header.cpp"]),
            ("one source changed", {"src/alone.cpp": "int g() { return 4; }\n"}, ["alone.cpp"]),
            ("a test folder's build file changed", {"tests/CMakeLists.txt": "# still none\n"}, []),
            ("the sources' build file changed", {"src/CMakeLists.txt": "add_library(one STATIC alone.cpp reads_header.cpp)\n"},
             ["reads_header.cpp", "alone.cpp"]),
        ]
        for what, changes, expected in cases:
            with self.subTest(what):
                run("git", "checkout", "-q", "--", ".", cwd=self.root)
                for name, text in changes.items():
                    self.write(name, text)
                why, picked = self.scope()
                self.assertEqual(why, f"changed since {self.base[:12]}")
                self.assertEqual(picked, expected)

    def test_every_source_when_the_scope_cannot_be_told(self):
        cases = [
            ("the checks changed", lambda: self.write(".clang-tidy", "Checks: 'bugprone-*'\n"), ".clang-tidy changed"),
            ("the build changed", lambda: self.write("CMakeLists.txt", "# changed\n"), "CMakeLists.txt changed"),
            ("no recorded commit", lambda: os.remove(os.path.join(self.root, ".base")), "no commit is recorded"),
            ("a commit this clone lacks", lambda: self.write_base("0" * 40), "not in this clone's history"),
            ("no dependency log", lambda: os.remove(os.path.join(self.root, "build", ".ninja_deps")), "dependency log"),
        ]
        for what, change, reason in cases:
            with self.subTest(what):
                change()
                why, picked = self.scope()
                self.assertTrue(why.startswith("all: ") and reason in why, why)
                self.assertEqual(picked, ["reads_header.cpp", "alone.cpp"])
                # Back to the recorded state for the next case.
                run("git", "checkout", "-q", "--", ".", cwd=self.root)
                self.write_base(self.base)
                run("cmake", "--build", "build", cwd=self.root)


if __name__ == "__main__":
    unittest.main()
