"""create-app: the three built-in templates, the SDK pin from the system service, error texts."""

import os
import stat
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
TEMPLATES = REPO / "templates"
SDK_PATH = "/api/v1/versions/ostrel/"


def tree(root):
    """Relative path -> bytes for files, None for folders."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d != "__pycache__"]
        for d in dirnames:
            out[os.path.relpath(os.path.join(dirpath, d), root)] = None
        for f in filenames:
            if not f.endswith(".pyc"):
                path = os.path.join(dirpath, f)
                out[os.path.relpath(path, root)] = Path(path).read_bytes()
    return out


def expected_tree(template, version):
    files = tree(TEMPLATES / template)
    files["requirements.txt"] = files["requirements.txt"].replace(b"X.X.X", version.encode(), 1)
    return files


def sdk_requests(sandbox):
    return sandbox.requests(host="system.ostrel.io", path=SDK_PATH)


@pytest.fixture
def workdir(tmp_path):
    path = tmp_path / "work"
    path.mkdir()
    return path


@pytest.mark.parametrize("flags, template", [
    ([], "simple"),
    (["--app-type", "simple"], "simple"),
    (["--app-type", "tree"], "tree"),
    (["--demo"], "demo"),
    (["--demo", "--app-type", "simple"], "demo"),
])
def test_creates_the_template_with_the_latest_sdk_pinned(cli, sandbox, workdir, flags, template):
    sandbox.set_latest("ostrel", "14.1.0")
    result = cli("create-app", "my-app", *flags, cwd=workdir)
    assert result.returncode == 0, result.stdout
    assert result.stdout.endswith(
        "Successfully created app with name 'my-app' in the current working directory.\n")
    app = workdir / "my-app"
    assert tree(app) == expected_tree(template, "14.1.0")
    assert (app / "requirements.txt").read_text().splitlines()[0] == "# ostrel==14.1.0"
    assert stat.S_IMODE(app.stat().st_mode) == 0o744 & ~current_umask()
    assert stat.S_IMODE((app / "tests").stat().st_mode) == 0o744 & ~current_umask()
    assert stat.S_IMODE((app / "requirements.txt").stat().st_mode) == 0o600 & ~current_umask()
    assert len(sdk_requests(sandbox)) == 1


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_tree_template_shares_the_simple_controller():
    assert (TEMPLATES / "tree/app/my_entity_type/controller.py").read_bytes() == \
        (TEMPLATES / "simple/app.py").read_bytes()
    assert (TEMPLATES / "tree/requirements.txt").read_bytes() == \
        (TEMPLATES / "simple/requirements.txt").read_bytes() == b"# ostrel==X.X.X\n"


def test_dot_fills_the_current_directory(cli, sandbox, workdir):
    sandbox.set_latest("ostrel", "v15.0.0")  # inserted as it comes, leading v included
    result = cli("create-app", ".", cwd=workdir)
    assert result.returncode == 0, result.stdout
    assert result.stdout.endswith("Successfully created app in the current working directory.\n")
    assert tree(workdir) == expected_tree("simple", "v15.0.0")


@pytest.mark.parametrize("existing, listed", [
    ({"tests/": None}, "tests"),
    ({"README.md": b"my notes\n"}, "README.md"),
    ({"README.md": b"my notes\n", "tests/": None, "app.py": b"print(1)\n"},
     "README.md, app.py, tests"),
])
def test_dot_writes_nothing_when_the_directory_holds_a_template_file(cli, sandbox, workdir,
                                                                    existing, listed):
    sandbox.set_latest("ostrel", "14.1.0")
    for name, content in existing.items():
        if content is None:
            (workdir / name).mkdir()
        else:
            (workdir / name).write_bytes(content)
    result = cli("create-app", ".", cwd=workdir)
    assert result.returncode == 1
    assert result.stdout.endswith(
        "Exiting because of an error: unable to copy files to the app directory (already present "
        f"in {workdir}: {listed}; nothing was written)\n")
    assert set(tree(workdir)) == {n.rstrip("/") for n in existing}
    for name, content in existing.items():
        if content is not None:
            assert (workdir / name).read_bytes() == content
    # Once the conflicts are gone, a second run creates the whole template.
    for name in existing:
        path = workdir / name.rstrip("/")
        path.rmdir() if name.endswith("/") else path.unlink()
    again = cli("create-app", ".", cwd=workdir)
    assert again.returncode == 0, again.stdout
    assert tree(workdir) == expected_tree("simple", "14.1.0")


@pytest.mark.parametrize("name, prepare, reason", [
    ("my-app", "my-app", "mkdir my-app: file exists"),
    ("my-app/", "my-app", "mkdir my-app/: file exists"),
    ("./", None, "mkdir ./: file exists"),
    ("a/b", None, "mkdir a/b: no such file or directory"),
])
def test_folder_creation_errors(cli, sandbox, workdir, name, prepare, reason):
    sandbox.set_latest("ostrel", "14.1.0")
    if prepare:
        (workdir / prepare).mkdir()
    result = cli("create-app", name, cwd=workdir)
    assert result.returncode == 1
    assert result.stdout.endswith(
        f"Exiting because of an error: unable to create folder with name '{name}' in the current "
        f"working directory ({reason})\n")


@pytest.mark.parametrize("flags, error", [
    (["--app-type", "Tree"], "--app-type flag must be one of ('tree', 'simple')"),
    (["--app-type", ""], "--app-type flag must be one of ('tree', 'simple')"),
    (["--demo", "--app-type", "tree"], "--app-type cannot be used in combination with --demo flag"),
    (["--demo", "--app-type", "demo"], "--app-type flag must be one of ('tree', 'simple')"),
])
def test_flags_are_validated_before_anything_is_asked_or_created(cli, sandbox, workdir, flags,
                                                                 error):
    result = cli("create-app", "my-app", *flags, cwd=workdir)
    assert result.returncode == 1
    assert result.stdout == f"Exiting because of an error: {error}\n"
    assert sandbox.requests(host="system.ostrel.io") == []
    assert list(workdir.iterdir()) == []


@pytest.mark.parametrize("status, body, error", [
    (404, None, "could not get latest SDK version"),
    (200, b"not json", "could not cast response to json"),
])
def test_sdk_version_failure_leaves_nothing_behind(cli, sandbox, workdir, status, body, error):
    sandbox.inject("GET", SDK_PATH, status=status, body=body, count=-1)
    result = cli("create-app", "my-app", cwd=workdir)
    assert result.returncode == 1
    assert result.stdout.endswith(f"Exiting because of an error: {error}\n")
    assert list(workdir.iterdir()) == []


def test_pin_is_read_back_by_ci_install(cli, sandbox, stubs, workdir):
    # The created requirements.txt carries a pin that the client itself reads back.
    sandbox.set_latest("ostrel", "14.1.0")
    sandbox.set_latest("ostrel-connector", "5.12.1")
    assert cli("create-app", "my-app", "--demo", cwd=workdir).returncode == 0
    stubs.add("pip")
    stubs.add("python3", stdout="3.7")
    result = cli("ci-install", cwd=workdir / "my-app")
    assert result.returncode == 0, result.stdout
    assert "SDK version: 14.1.0 Connector version: 5.12.1\n" in result.stdout
