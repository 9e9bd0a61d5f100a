"""The notebook server's save extension: no phantom change after a save.

git takes a notebook whose size changed for a modified one before its filter runs, so a save that
changed only outputs leaves `git status` showing the notebook as modified, with an empty diff,
until its index entry is refreshed. After each save of a notebook in a git work tree where the
ostrel filter is installed, this runs `git-ostrel refresh` on it: an outputs-only change then
leaves the work tree clean, while a change of the sources still shows.

It never fails or holds up a save for long: every run has a deadline (TIMEOUT seconds), and what
goes wrong is logged as a warning. Outside git work trees, for files that are not notebooks and
where the filter is not installed, it does nothing. The wheel turns it on through its
jupyter_server_config.d entry.
"""

import os
import shutil
import subprocess
import sysconfig
import time

# Seconds that one save may spend on git, all runs together.
TIMEOUT = 10.0
FILTER_KEYS = r"^filter\.ostrel\.(process|clean)$"


def _jupyter_server_extension_points():
    return [{"module": "ostrel_jupyter"}]


def _load_jupyter_server_extension(serverapp):
    manager = serverapp.contents_manager

    def hook(os_path=None, contents_manager=None, **_):
        refresh_after_save(os_path, (contents_manager or manager).log)

    if hasattr(manager, "register_post_save_hook"):
        manager.register_post_save_hook(hook)
    else:  # a server without the list of hooks: chained after the one set
        previous = manager.post_save_hook

        def chained(**kwargs):
            try:
                if previous is not None:
                    previous(**kwargs)
            finally:
                hook(**kwargs)

        manager.post_save_hook = chained
    serverapp.log.info("ostrel: git index entries refreshed after each notebook save")


# The name that servers before the extension points look for.
load_jupyter_server_extension = _load_jupyter_server_extension


def _environment():
    """This process's environment, with this package's scripts folder first on the PATH: git then
    runs the filter installed beside this extension when the configuration names it bare."""
    env = dict(os.environ)
    scripts = sysconfig.get_path("scripts")
    if scripts and os.path.isdir(scripts):
        env["PATH"] = scripts + os.pathsep + env.get("PATH", "")
    return env


class _Runner:
    """Runs programs in one folder, all of them within one deadline."""

    def __init__(self, folder, env):
        self.folder, self.env = folder, env
        self.deadline = time.monotonic() + TIMEOUT

    def __call__(self, args):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise subprocess.TimeoutExpired(args, TIMEOUT)
        return subprocess.run(args, cwd=self.folder, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=left)


def refresh_after_save(os_path, log):
    """Refreshes the index entry of the notebook at os_path when the ostrel filter applies to it.
    Never raises: failures and timeouts are logged."""
    try:
        said = _refresh(os_path)
        if said:
            log.debug("ostrel: %s", said.strip())
    except subprocess.TimeoutExpired:
        log.warning("ostrel: %s: git-ostrel refresh took over %g s; stopped", os_path, TIMEOUT)
    except Exception as e:  # noqa: BLE001 -- a save must never fail because of this
        log.warning("ostrel: %s: %s", os_path, e)


def _refresh(os_path):
    if not os_path or not os_path.endswith(".ipynb") or not os.path.isfile(os_path):
        return None
    env = _environment()
    git = shutil.which("git", path=env["PATH"])
    program = shutil.which("git-ostrel", path=env["PATH"])
    if not git or not program:
        return None
    folder, name = os.path.split(os.path.abspath(os_path))
    run = _Runner(folder, env)
    # Outside a work tree check-attr fails; inside, -z gives "path\0filter\0value\0".
    attr = run([git, "check-attr", "-z", "filter", "--", name])
    if attr.returncode != 0 or attr.stdout.split(b"\0")[2:3] != [b"ostrel"]:
        return None
    if run([git, "config", "--get-regexp", FILTER_KEYS]).returncode != 0:
        return None
    done = run([program, "refresh", os.path.join(".", name)])
    if done.returncode != 0:
        raise RuntimeError("git-ostrel refresh ended with status %d: %s"
                           % (done.returncode, done.stderr.decode("utf-8", "replace").strip()))
    return done.stdout.decode("utf-8", "replace")
