"""The save extension in a real notebook server: the package installed from the source tree in a
fresh environment (with the system's jupyter_server), a server started from there on 127.0.0.1
with nothing but the package's own configuration entry turning the extension on, notebooks saved
through its REST contents API, and `git status` read after each save.

In a repository set up by `git-ostrel install`, a save that changes only outputs leaves the work
tree clean (the same change written around the server shows as modified), a change of a source
shows, and a save while git's index is locked succeeds, with a warning in the server's log. Saves
in a repository without the filter and outside git succeed and are left alone.
Exits with 77 (skipped) when no python3 here has jupyter_server, nbformat and venv.
Usage: save_extension_test.py SOURCE_DIR BUILD_DIR"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

NEEDED = "import jupyter_server, nbformat, venv, ensurepip"


def python_with_server():
    for candidate in (sys.executable, shutil.which("python3"), "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", NEEDED],
                                        stderr=subprocess.DEVNULL).returncode == 0:
            return candidate
    return None


if __name__ == "__main__" and not os.environ.get("OSTREL_SAVE_TEST_PYTHON"):
    chosen = python_with_server()
    if chosen is None:
        print("SKIP: no python3 with jupyter_server, nbformat and venv")
        sys.exit(77)
    os.environ["OSTREL_SAVE_TEST_PYTHON"] = chosen
    os.execv(chosen, [chosen] + sys.argv)

import nbformat  # noqa: E402

SOURCE, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
WORK = tempfile.mkdtemp()
VENV = os.path.join(WORK, "venv")
ROOT = os.path.join(WORK, "root")
TOKEN = "save-test"
failures = []


def environment():
    """No index, no user configuration, and no git-ostrel on the PATH but the environment's."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PIP_", "JUPYTER"))}
    path = [d for d in env["PATH"].split(os.pathsep) if not os.path.exists(d + "/git-ostrel")]
    home = os.path.join(WORK, "home")
    env.update(PATH=os.pathsep.join(path), HOME=home, GIT_CONFIG_NOSYSTEM="1",
               PIP_NO_INDEX="1", PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1",
               OSTREL_WHEEL_FROM_BUILD=BUILD, JUPYTER_CONFIG_DIR=home + "/jupyter",
               JUPYTER_DATA_DIR=home + "/data", JUPYTER_RUNTIME_DIR=home + "/runtime",
               GIT_AUTHOR_NAME="Save Test", GIT_AUTHOR_EMAIL="save@example.invalid",
               GIT_COMMITTER_NAME="Save Test", GIT_COMMITTER_EMAIL="save@example.invalid")
    return env


ENV = environment()
# The shell of the person using the server: the environment's programs on the PATH.
USER_ENV = dict(ENV, PATH=os.path.join(VENV, "bin") + os.pathsep + ENV["PATH"])


def run(args, cwd=None, env=USER_ENV):
    done = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.exit("%s ended with status %d:\n%s" % (args, done.returncode, done.stdout.decode()))
    return done.stdout.decode()


def check(ok, text):
    if not ok:
        failures.append(text)
        print("FAIL: " + text)


def status(folder):
    return run(["git", "status", "--porcelain"], cwd=folder)


def notebook(source, output):
    nb = nbformat.v4.new_notebook()
    nb.cells.append(nbformat.v4.new_code_cell(source, execution_count=len(output), outputs=[
        nbformat.v4.new_output("stream", name="stdout", text=output)], id="c1"))
    return nb


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, method, path, body=None):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), method=method,
                                 data=None if body is None else json.dumps(body).encode(),
                                 headers={"Authorization": "token " + TOKEN})
    with urllib.request.urlopen(req, timeout=60) as response:
        return response.status


def save(port, path, nb):
    return request(port, "PUT", "/api/contents/" + path,
                   {"type": "notebook", "format": "json", "content": nb})


def start_server():
    port = free_port()
    log = open(os.path.join(WORK, "server.log"), "w")
    # Started as `VENV/bin/jupyter server` would be, without the environment on the PATH.
    server = subprocess.Popen(
        [os.path.join(VENV, "bin", "python"), "-m", "jupyter_server", "--ServerApp.ip=127.0.0.1",
         "--ServerApp.port=%d" % port, "--ServerApp.port_retries=0", "--ServerApp.token=" + TOKEN,
         "--ServerApp.root_dir=" + ROOT, "--ServerApp.open_browser=False",
         "--ServerApp.allow_root=True"],
        env=ENV, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        try:
            if request(port, "GET", "/api/status") == 200:
                return server, port
        except OSError:
            if server.poll() is not None:
                break
            time.sleep(0.3)
    server.kill()
    sys.exit("the server did not start:\n" + server_log())


def server_log():
    with open(os.path.join(WORK, "server.log")) as f:
        return f.read()


def set_up():
    run([sys.executable, "-m", "venv", "--system-site-packages", VENV], env=ENV)
    run([os.path.join(VENV, "bin", "python"), "-m", "pip", "install", "-q", SOURCE], env=ENV)
    for name in ("filtered", "plain", "loose"):
        os.makedirs(os.path.join(ROOT, name))
    for name in ("filtered", "plain"):
        run(["git", "init", "-q"], cwd=os.path.join(ROOT, name))
        # The server keeps a checkpoint of each notebook there, as a team's .gitignore would.
        with open(os.path.join(ROOT, name, ".git", "info", "exclude"), "a") as f:
            f.write(".ipynb_checkpoints/\n")
    run(["git-ostrel", "install"], cwd=os.path.join(ROOT, "filtered"))


def saves_in_filtered_repository(port):
    repo = os.path.join(ROOT, "filtered")
    check(save(port, "filtered/nb.ipynb", notebook("print(1)", "1\n")) in (200, 201), "first save")
    run(["git", "add", "nb.ipynb"], cwd=repo)
    run(["git", "commit", "-qm", "A notebook"], cwd=repo)
    check(status(repo) == "", "not clean after the commit: " + status(repo))

    nbformat.write(notebook("print(1)", "22\n"), os.path.join(repo, "nb.ipynb"))
    check(status(repo) == " M nb.ipynb\n", "an outputs-only change written around the server "
          "did not show (the test would prove nothing): " + status(repo))
    check(save(port, "filtered/nb.ipynb", notebook("print(1)", "333\n")) == 200, "outputs save")
    check(status(repo) == "", "an outputs-only save left the work tree unclean: " + status(repo))

    check(save(port, "filtered/nb.ipynb", notebook("print(2)", "333\n")) == 200, "source save")
    check(status(repo) == " M nb.ipynb\n", "a source change did not show: " + status(repo))

    run(["git", "checkout", "nb.ipynb"], cwd=repo)
    lock = os.path.join(repo, ".git", "index.lock")
    open(lock, "w").close()
    try:
        check(save(port, "filtered/nb.ipynb", notebook("print(1)", "4444\n")) == 200,
              "a save while the index is locked")
    finally:
        os.remove(lock)
    check("ostrel: " in server_log() and "index.lock" in server_log(),
          "no warning in the server's log for the locked index")


def saves_elsewhere(port):
    plain = os.path.join(ROOT, "plain")
    save(port, "plain/nb.ipynb", notebook("print(1)", "1\n"))
    run(["git", "add", "nb.ipynb"], cwd=plain)
    run(["git", "commit", "-qm", "A notebook"], cwd=plain)
    check(save(port, "plain/nb.ipynb", notebook("print(1)", "22\n")) == 200, "save without filter")
    check(status(plain) == " M nb.ipynb\n", "a repository without the filter: " + status(plain))
    check(save(port, "loose/nb.ipynb", notebook("print(1)", "1\n")) in (200, 201),
          "save outside git")


def main():
    set_up()
    server, port = start_server()
    try:
        check("ostrel: git index entries refreshed" in server_log(),
              "the package's configuration did not turn the extension on")
        saves_in_filtered_repository(port)
        saves_elsewhere(port)
    finally:
        server.terminate()
        server.wait(timeout=30)
    check("Traceback" not in server_log(), "the server logged a traceback")
    if failures:
        print(server_log())
        sys.exit(1)
    print("save extension: outputs-only saves leave git status clean, source changes show")


if __name__ == "__main__":
    try:
        main()
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
