"""An app installed by an earlier release keeps its install folder next to the app folder
(<parent>/ostrel-installs/<NAME>-specific); the first command that needs the install copies it
into the home folder and proceeds. Without any install the command fails after the lines."""

from fixtures import helpers

NOT_FOUND = ("App installation was not found. The app should be installed with 'ostrel-cli "
             "install' before starting the app.")


def test_old_install_folder_is_copied_on_first_use(cli, configured, tmp_path, home):
    app = tmp_path / "apps" / "bridge"
    helpers.write_files(app, {"app/__init__.py": "", "requirements.txt": "# ostrel==12.0.0\n"})
    old = tmp_path / "apps" / "ostrel-installs" / "bridge-specific"
    helpers.write_files(old, {".installsuccess": "", "pip-cache/ostrel/__init__.py": "sdk\n",
                              "signals/": ""})
    (old / "pip-cache" / "alias").symlink_to("ostrel")

    result = cli("run", "--app-dir", app, "--echo-command", "--", "python", "main.py")

    assert result.returncode == 0, result.stdout
    lines = result.stdout.splitlines()
    assert lines[lines.index(NOT_FOUND) + 1] == (
        "Old app installation directory found, copying files to ostrel-installs directory...")
    assert lines[-1] == " python main.py"
    new = home / ".ostrel" / "ostrel-installs" / "bridge-specific"
    assert (new / ".installsuccess").is_file()
    assert (new / "pip-cache" / "ostrel" / "__init__.py").read_text() == "sdk\n"
    assert (new / "pip-cache" / "alias").is_symlink()
    assert (old / ".installsuccess").is_file()

    # Once copied, the install is found directly.
    again = cli("run", "--app-dir", app, "--echo-command", "--", "python", "main.py")
    assert NOT_FOUND not in again.stdout


def test_old_install_folder_without_marker_is_not_enough(cli, configured, tmp_path, home):
    app = tmp_path / "apps" / "bridge"
    helpers.write_files(app, {"app/__init__.py": ""})
    helpers.write_files(tmp_path / "apps" / "ostrel-installs" / "bridge-specific",
                        {"signals/reload": ""})
    result = cli("run", "--app-dir", app, "--echo-command", "--", "true")
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert lines[-3:] == [
        NOT_FOUND,
        "Old app installation directory found, copying files to ostrel-installs directory...",
        "Exiting because of an error: app is not (properly) installed"]


def test_failed_install_is_not_brought_back_by_the_old_folder(cli, sandbox, write_config, stubs,
                                                              tmp_path, home):
    write_config(home, {"default": helpers.sandbox_account(sandbox, "docker")})
    app = tmp_path / "apps" / "bridge"
    helpers.write_files(app, {"app/__init__.py": "", "requirements.txt": "# ostrel==12.0.0\n"})
    helpers.write_files(tmp_path / "apps" / "ostrel-installs" / "bridge-specific",
                        {".installsuccess": "", "pip-cache/ostrel/__init__.py": "old sdk\n"})
    stubs.add("docker", exit_code=1)

    install = cli("install", "--app-dir", app)
    assert install.returncode == 1, install.stdout

    result = cli("run", "--app-dir", app, "--echo-command", "--", "python", "main.py")
    assert result.returncode == 1, result.stdout
    new = home / ".ostrel" / "ostrel-installs" / "bridge-specific"
    lines = result.stdout.splitlines()
    assert lines[-3:] == [
        NOT_FOUND,
        "Old app installation directory found, but not copied: the install directory "
        f"{new} already exists.",
        "Exiting because of an error: app is not (properly) installed"]
    assert not (new / ".installsuccess").exists()
    assert not (new / "pip-cache" / "ostrel").exists()
