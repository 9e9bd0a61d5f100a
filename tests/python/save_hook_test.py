"""The save extension's hook on its own, with a stand-in git-ostrel that logs its arguments: it
runs only for notebooks in a work tree whose attributes and configuration name the ostrel filter,
passes the notebook so that a name like an option stays a path, and neither raises nor waits past
its deadline when git-ostrel fails or hangs.
Usage: save_hook_test.py SOURCE_DIR"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(sys.argv.pop(1), "python"))
import ostrel_jupyter  # noqa: E402


class Log:
    def __init__(self):
        self.warnings = []

    def warning(self, text, *args):
        self.warnings.append(text % args)

    def debug(self, text, *args):
        pass


def git(*args, cwd):
    subprocess.run(["git", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL)


class SaveHookTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        w = self.work.name
        self.calls = os.path.join(w, "calls")
        bin_dir = os.path.join(w, "bin")
        os.mkdir(bin_dir)
        self.program = os.path.join(bin_dir, "git-ostrel")
        self.stand_in('echo "$PWD $*" >>"%s"; echo "refreshed: $2"' % self.calls)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                   GIT_CONFIG_NOSYSTEM="1", HOME=w)
        ostrel_jupyter._environment = lambda: env
        os.environ.update(GIT_CONFIG_NOSYSTEM="1", HOME=w)
        for name, filtered, configured in (("filtered", True, True), ("plain", False, False),
                                           ("unconfigured", True, False)):
            repo = os.path.join(w, name)
            git("init", "-q", repo, cwd=w)
            if filtered:
                with open(os.path.join(repo, ".git", "info", "attributes"), "w") as f:
                    f.write("*.ipynb filter=ostrel\n")
            if configured:
                git("config", "filter.ostrel.process", "git-ostrel filter-process", cwd=repo)
        os.mkdir(os.path.join(w, "loose"))

    def tearDown(self):
        self.work.cleanup()

    def stand_in(self, body):
        with open(self.program, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(self.program, 0o755)

    def save(self, path):
        full = os.path.join(self.work.name, path)
        with open(full, "w") as f:
            f.write("{}")
        log = Log()
        ostrel_jupyter.refresh_after_save(full, log)
        return log

    def called(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return f.read().splitlines()

    def test_runs_only_where_the_filter_applies(self):
        for path in ("plain/a.ipynb", "unconfigured/a.ipynb", "loose/a.ipynb", "filtered/a.txt"):
            self.assertEqual(self.save(path).warnings, [], path)
        self.assertEqual(self.called(), [])
        self.assertEqual(self.save("filtered/-a.ipynb").warnings, [])
        folder = os.path.join(self.work.name, "filtered")
        self.assertEqual(self.called(), [folder + " refresh ./-a.ipynb"])

    def test_a_failure_is_logged_not_raised(self):
        self.stand_in("echo 'index.lock exists' >&2; exit 1")
        warnings = self.save("filtered/a.ipynb").warnings
        self.assertEqual(len(warnings), 1)
        self.assertIn("status 1: index.lock exists", warnings[0])

    def test_a_hanging_refresh_is_stopped_at_the_deadline(self):
        self.stand_in("exec sleep 30")
        ostrel_jupyter.TIMEOUT = 1.0
        try:
            started = time.monotonic()
            warnings = self.save("filtered/a.ipynb").warnings
            self.assertLess(time.monotonic() - started, 10)
        finally:
            ostrel_jupyter.TIMEOUT = 10.0
        self.assertEqual(len(warnings), 1)
        self.assertIn("took over 1 s", warnings[0])


if __name__ == "__main__":
    unittest.main()
