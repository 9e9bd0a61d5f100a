"""The build backend of ostrel's Python package (PEP 517), standard library only.

A wheel holds what `cmake --install` installs from a release build (both executables as scripts,
the manual pages and completions as data under share/), the notebook server's save extension
(ostrel_jupyter) and the server configuration that turns it on. The executables do not use Python,
so the wheel is tagged py3-none-PLATFORM, for the platform it was built on.

The build goes to build/wheel in the source tree, configured with tests off;
CMAKE_BUILD_PARALLEL_LEVEL sets its parallelism (default: one job per processor).
OSTREL_WHEEL_FROM_BUILD=DIR packs the binaries of an existing build folder instead of building (a
packager's or CI's build, made beforehand with the same sources, or a cross build);
OSTREL_WHEEL_PLATFORM then names its platform tag. When CMake fails, its own messages are the
report: this backend adds one line and exits with status 1, without a traceback.
"""

import base64
import hashlib
import io
import os
import platform
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "ostrel"
# Every file in the archives gets this time, so that the same sources give the same archive.
EPOCH = (1980, 1, 1, 0, 0, 0)
SERVER_CONFIG = "etc/jupyter/jupyter_server_config.d/ostrel.json"


def _fail(text):
    sys.stderr.write("ostrel build: " + text + "\n")
    sys.stderr.flush()
    raise SystemExit(1)


def _read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def version():
    """The project's one version: the VERSION of project() in CMakeLists.txt."""
    found = re.search(r"project\(\s*ostrel\s+VERSION\s+([0-9][0-9.]*)", _read("CMakeLists.txt"))
    if not found:
        _fail("CMakeLists.txt: no project(ostrel VERSION ...)")
    return found.group(1)


def _project():
    """The `key = "text"` lines of pyproject.toml's [project] table."""
    fields, inside = {}, False
    for line in _read("pyproject.toml").splitlines():
        if line.startswith("["):
            inside = line.strip() == "[project]"
        elif inside:
            pair = re.match(r'\s*([A-Za-z-]+)\s*=\s*"([^"]*)"\s*$', line)
            if pair:
                fields[pair.group(1)] = pair.group(2)
    return fields


def _metadata():
    p = _project()
    head = [
        "Metadata-Version: 2.1",
        "Name: " + NAME,
        "Version: " + version(),
        "Summary: " + p["description"],
        "License: " + p["license"],
        "Requires-Python: " + p["requires-python"],
        "Description-Content-Type: text/markdown",
    ]
    return "\n".join(head) + "\n\n" + _read(p["readme"])


def _platform_tag():
    """The platform the binaries were built for: OSTREL_WHEEL_PLATFORM when given (a cross build,
    or a tag a repair tool confirmed), else this machine's."""
    given = os.environ.get("OSTREL_WHEEL_PLATFORM")
    if given:
        return given
    if sys.platform == "darwin":
        # The compiler builds for this machine's architecture and, unless told otherwise, its
        # system version; tags name whole versions from 11 on, so 13.3 becomes 14.0.
        target = os.environ.get("MACOSX_DEPLOYMENT_TARGET") or platform.mac_ver()[0]
        major, minor = (target.split(".") + ["0"])[:2]
        if int(major) >= 11 and minor != "0":
            major, minor = str(int(major) + 1), "0"
        return "macosx_%s_%s_%s" % (major, minor, platform.machine())
    return re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def _wheel_text(tag):
    return "Wheel-Version: 1.0\nGenerator: ostrel_build\nRoot-Is-Purelib: false\nTag: %s\n" % tag


def _run(args):
    print("+ " + " ".join(args), flush=True)
    try:
        status = subprocess.call(args)
    except OSError as e:
        _fail("cannot run %s: %s (CMake 3.25 or later and a C++23 compiler are needed)"
              % (args[0], e.strerror))
    if status != 0:
        _fail("`%s` ended with status %d" % (" ".join(args), status))


def _cached_version(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            found = re.search(r"^CMAKE_PROJECT_VERSION:\w+=(.*)$", f.read(), re.M)
    except OSError:
        _fail(build + ": not a CMake build folder (no CMakeCache.txt)")
    return found.group(1) if found else None


def _install(staging):
    """Builds (or takes the given build) and installs it under staging."""
    cmake = shutil.which("cmake") or "cmake"
    build = os.environ.get("OSTREL_WHEEL_FROM_BUILD")
    if build:
        if _cached_version(build) != version():
            _fail("%s: a build of another version than %s" % (build, version()))
    else:
        build = os.path.join(ROOT, "build", "wheel")
        _run([cmake, "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
              "-DOSTREL_BUILD_TESTS=OFF"])
        jobs = [] if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") else [
            "--parallel", str(os.cpu_count() or 1)]
        _run([cmake, "--build", build, "--config", "Release"] + jobs)
    _run([cmake, "--install", build, "--prefix", staging, "--config", "Release", "--strip"])


def _files(staging, data):
    """(name in the wheel, path on disk) of every file, in a fixed order."""
    found = []
    for top, scheme in (("bin", "scripts"), ("share", "data/share")):
        base = os.path.join(staging, top)
        for folder, dirs, names in os.walk(base):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                inside = os.path.relpath(path, base).replace(os.sep, "/")
                found.append(("%s/%s/%s" % (data, scheme, inside), path))
    package = os.path.join(ROOT, "python", "ostrel_jupyter")
    for name in sorted(os.listdir(package)):
        if name.endswith(".py"):
            found.append(("ostrel_jupyter/" + name, os.path.join(package, name)))
    found.append(("%s/data/%s" % (data, SERVER_CONFIG),
                  os.path.join(ROOT, "python", "jupyter_server_config.json")))
    return found


def _record_line(name, content):
    digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=")
    return "%s,sha256=%s,%d\n" % (name, digest.decode("ascii"), len(content))


def _add(archive, name, content, executable=False):
    info = zipfile.ZipInfo(name, EPOCH)
    info.external_attr = (0o100755 if executable else 0o100644) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, content)
    return _record_line(name, content)


def _dist_info_files(tag):
    return [("METADATA", _metadata().encode("utf-8")),
            ("WHEEL", _wheel_text(tag).encode("utf-8")),
            ("LICENSE", _read("LICENSE").encode("utf-8"))]


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = "%s-%s.dist-info" % (NAME, version())
    folder = os.path.join(metadata_directory, dist_info)
    os.makedirs(folder, exist_ok=True)
    for name, content in _dist_info_files(_platform_tag()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    tag = "py3-none-" + _platform_tag()
    data, dist_info = "%s-%s.data" % (NAME, version()), "%s-%s.dist-info" % (NAME, version())
    wheel_name = "%s-%s-%s.whl" % (NAME, version(), tag)
    with tempfile.TemporaryDirectory() as staging:
        _install(staging)
        target = os.path.join(wheel_directory, wheel_name)
        partial = target + ".part"
        record = ""
        with zipfile.ZipFile(partial, "w") as archive:
            for name, path in _files(staging, data):
                with open(path, "rb") as f:
                    content = f.read()
                record += _add(archive, name, content, name.startswith(data + "/scripts/"))
            for name, content in _dist_info_files(tag):
                record += _add(archive, "%s/%s" % (dist_info, name), content)
            record += "%s/RECORD,,\n" % dist_info
            _add(archive, dist_info + "/RECORD", record.encode("utf-8"))
        os.replace(partial, target)
    return wheel_name


def _source_files():
    """The files of the source tree: those git tracks or would add, or else every one outside the
    build folders."""
    if os.path.exists(os.path.join(ROOT, ".git")):
        listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], stdout=subprocess.PIPE)
        if listed.returncode == 0:
            names = [n for n in listed.stdout.decode("utf-8").split("\0") if n]
            return sorted(n for n in names if os.path.isfile(os.path.join(ROOT, n)))
    found = []
    for folder, dirs, names in os.walk(ROOT):
        dirs[:] = sorted(d for d in dirs
                         if not d.startswith((".git", "build")) and d != "__pycache__")
        found += [os.path.relpath(os.path.join(folder, n), ROOT).replace(os.sep, "/")
                  for n in names]
    return sorted(found)


def build_sdist(sdist_directory, config_settings=None):
    top = "%s-%s" % (NAME, version())
    name = top + ".tar.gz"
    target = os.path.join(sdist_directory, name)

    def add(archive, path, content, mode):
        info = tarfile.TarInfo("%s/%s" % (top, path))
        info.size, info.mode, info.mtime = len(content), mode, 315532800
        archive.addfile(info, io.BytesIO(content))

    with tarfile.open(target + ".part", "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for path in _source_files():
            full = os.path.join(ROOT, path)
            with open(full, "rb") as f:
                add(archive, path, f.read(), 0o755 if os.access(full, os.X_OK) else 0o644)
        add(archive, "PKG-INFO", _metadata().encode("utf-8"), 0o644)
    os.replace(target + ".part", target)
    return name
