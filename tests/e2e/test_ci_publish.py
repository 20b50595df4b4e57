"""ci-publish: CI detection, the context and tag sent, plain monitor lines, the temporary archive."""

import json
import os

import pytest

from fixtures.helpers import git, git_repo

FATAL = "Exiting because of an error: "
UNSUPPORTED = ("CI system is not supported. The following systems are supported: "
               "'Azure Pipelines', 'Github Actions', 'Gitlab CI/CD'")
AZURE = {"TF_BUILD": "True", "BUILD_REQUESTEDFOR": "Ann", "BUILD_REQUESTEDFOREMAIL": "ann@x.test",
         "BUILD_SOURCEVERSION": "abc123", "BUILD_SOURCEBRANCHNAME": "main",
         "BUILD_SOURCEBRANCH": "refs/heads/main",
         "SYSTEM_TEAMFOUNDATIONCOLLECTIONURI": "https://dev.azure.test/org/",
         "SYSTEM_TEAMPROJECT": "P", "BUILD_BUILDID": "42"}
GITHUB = {"GITHUB_ACTIONS": "true", "GITHUB_ACTOR": "octo", "GITHUB_SHA": "f00d1234",
          "GITHUB_REF_NAME": "main", "GITHUB_REF_TYPE": "branch",
          "GITHUB_SERVER_URL": "https://github.test", "GITHUB_REPOSITORY": "team/app",
          "GITHUB_RUN_ID": "7"}
GITLAB = {"GITLAB_CI": "true", "GITLAB_USER_NAME": "Gil", "GITLAB_USER_EMAIL": "gil@x.test",
          "CI_COMMIT_SHA": "0123abcd", "CI_COMMIT_REF_NAME": "v1", "CI_COMMIT_TAG": "1.4.0",
          "CI_PIPELINE_URL": "https://gitlab.test/p/1"}

AZURE_CONTEXT = {"azure_pipelines": {
    "requested_for": "Ann", "requested_for_email": "ann@x.test", "source_version": "abc123",
    "source_branch_name": "main", "build_url": "https://dev.azure.test/org/P/_build/results?buildId=42"}}
GITHUB_CONTEXT = {"github_actions": {
    "github_actor": "octo", "github_sha": "f00d1234", "github_ref_name": "main",
    "github_workflow_url": "https://github.test/team/app/actions/runs/7"}}
GITLAB_CONTEXT = {"gitlab_cicd": {
    "gitlab_user_name": "Gil", "gitlab_user_email": "gil@x.test", "ci_commit_sha": "0123abcd",
    "ci_commit_ref_name": "v1", "ci_pipeline_url": "https://gitlab.test/p/1"}}


@pytest.fixture
def app(sandbox, home):
    """An app folder with a repository, registered on the sandbox; credentials from variables."""
    sandbox.add_app("demo")
    sandbox.set_publish_steps(["VALIDATING", "BUILDING"])
    return git_repo(home / "app", {"main.py": "print(1)\n", "venv/x": ""})


def credentials(sandbox, **extra):
    env = {"OSTREL_ENV": sandbox.host, "OSTREL_DEV": sandbox.email, "OSTREL_TOKEN": sandbox.token}
    env.update(extra)
    return env


def publish_requests(sandbox):
    return [json.loads(r["body"]) for r in sandbox.requests(path=r"/api/apps/\d+/publish/")]


@pytest.mark.parametrize("variables, system, body_context, tag", [
    (AZURE, "Azure Pipelines", AZURE_CONTEXT, "abc123"),
    (dict(AZURE, BUILD_SOURCEBRANCH="refs/tags/main"), "Azure Pipelines", AZURE_CONTEXT, "main"),
    (GITHUB, "Github Actions", GITHUB_CONTEXT, "f00d1234"),
    (dict(GITHUB, GITHUB_REF_TYPE="tag", GITHUB_REF_NAME="v2"), "Github Actions",
     {"github_actions": dict(GITHUB_CONTEXT["github_actions"], github_ref_name="v2")}, "v2"),
    (GITLAB, "Gitlab CI/CD", GITLAB_CONTEXT, "1.4.0"),
    (dict(GITLAB, CI_COMMIT_TAG=""), "Gitlab CI/CD", GITLAB_CONTEXT, "0123abcd"),
    # Detection order and exact comparisons.
    (dict(GITLAB, TF_BUILD="true"), "Gitlab CI/CD", GITLAB_CONTEXT, "1.4.0"),
    (dict(AZURE, **GITHUB), "Azure Pipelines", AZURE_CONTEXT, "abc123"),
])
def test_context_and_tag_come_from_the_pipeline(sandbox, app, cli, tmp, variables, system,
                                                body_context, tag):
    result = cli("ci-publish", "demo", cwd=app, env=credentials(sandbox, **variables))
    assert result.returncode == 0, result.stdout
    out = result.stdout.splitlines()
    assert f"ci-publish is currently running on {system}" in out
    assert publish_requests(sandbox) == [
        {"tag": tag, "python_version": "3.7", "created_by_context": body_context}]
    assert out[out.index("The app is currently being published."):] == [
        "The app is currently being published.",
        "Current step: validating", "validating completed!",
        "Current step: building", "building completed!"]
    assert sandbox.requests(path=r"/api/verify/") == [], "credentials are not verified"
    assert list(tmp.iterdir()) == []


def test_unsupported_ci_fails_after_packing(sandbox, app, cli, tmp):
    result = cli("ci-publish", "demo", cwd=app, env=credentials(sandbox))
    assert result.returncode == 1
    out = result.stdout.splitlines()
    assert "INFO: Repository detected, respecting gitignore." in out
    assert out[-1] == FATAL + UNSUPPORTED
    assert publish_requests(sandbox) == []
    assert list(tmp.iterdir()) == []


def test_name_is_required(sandbox, app, cli):
    result = cli("ci-publish", cwd=app, env=credentials(sandbox, **GITHUB))
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == (
        FATAL + "please enter the name of the app as a positional argument "
        "'ostrel-cli ci-publish <NAME>'.")


SHA = "0123456789abcdef0123456789abcdef01234567"


@pytest.mark.parametrize("variables", [
    # A push to a branch: the tag is the full commit hash, twice the length a developer may type.
    dict(GITHUB, GITHUB_SHA=SHA),
    dict(GITLAB, CI_COMMIT_TAG="", CI_COMMIT_SHA=SHA),
    dict(AZURE, BUILD_SOURCEVERSION=SHA),
    # A pipeline's git tag may hold what a typed tag may not.
    dict(GITLAB, CI_COMMIT_TAG="release/1.4_final"),
], ids=["github-branch", "gitlab-branch", "azure-branch", "gitlab-tag"])
def test_ci_tag_skips_the_tag_rules_and_the_platform_takes_it(sandbox, app, cli, variables):
    tag = variables.get("CI_COMMIT_TAG") or SHA
    result = cli("ci-publish", "demo", cwd=app, env=credentials(sandbox, **variables))
    assert result.returncode == 0, result.stdout
    assert [body["tag"] for body in publish_requests(sandbox)] == [tag]
    assert result.stdout.splitlines()[-1] == "building completed!"
    listing = cli("describe", "demo", "--json", env=credentials(sandbox))
    assert [v["tag"] for v in json.loads(listing.stdout)] == [tag]


def test_failed_step_ends_the_command_as_a_failed_publication(sandbox, app, cli, tmp):
    sandbox.set_publish_steps(["VALIDATING", "BUILDING"], fail_at="VALIDATING",
                              fail_detail=["bad", "worse"])
    result = cli("ci-publish", "demo", cwd=app, env=credentials(sandbox, **GITLAB))
    assert result.returncode == 1
    out = result.stdout.splitlines()
    assert out[-2:] == ["validating completed with errors: bad, worse",
                        FATAL + "publication of app failed"]
    assert list(tmp.iterdir()) == []


def test_failure_status_without_a_failed_step_ends_the_monitoring(sandbox, app, cli, tmp):
    sandbox.set_publish_steps(["VALIDATING", "BUILDING"], stop_status="FAILED", stop_after=1)
    result = cli("ci-publish", "demo", cwd=app, env=credentials(sandbox, **GITLAB), timeout=30)
    assert result.returncode == 1
    out = result.stdout.splitlines()
    assert out[-3:] == ["validating completed!", "publication ended with status failed",
                        FATAL + "publication of app failed"]
    assert list(tmp.iterdir()) == []


def test_failed_monitoring_fetch_keeps_status_zero(sandbox, app, cli, tmp):
    sandbox.inject("GET", r"/api/app_versions/", status=404)
    result = cli("ci-publish", "demo", cwd=app, env=credentials(sandbox, **GITLAB))
    assert result.returncode == 0, result.stdout
    assert result.stdout.splitlines()[-1] == \
        "INFO: Encountered an error during monitoring of deployment"
    assert list(tmp.iterdir()) == []


def test_publishing_step_waits_then_reports_success(sandbox, app, cli, read_archive):
    sandbox.set_publish_steps(["BUILDING", "PUBLISHING"], warnings={"BUILDING": ["slow", "old"]})
    result = cli("ci-publish", "demo", cwd=app, env=credentials(sandbox, **GITHUB), timeout=90)
    assert result.returncode == 0, result.stdout
    out = result.stdout.splitlines()
    assert out[out.index("The app is currently being published."):] == [
        "The app is currently being published.",
        "Current step: building", "building completed with warnings:  slow, old",
        "Current step: publishing", "Successfully published app!"]
    [upload] = sandbox.uploads()
    assert [m.name for m in read_archive(upload)] == ["main.py"]


def test_links_leaving_the_app_folder_stop_before_anything_is_sent(sandbox, app, cli, home, tmp):
    secret = home / "credentials"
    secret.write_text("aws_secret_access_key = do-not-upload\n")
    os.symlink(secret, app / "leak.txt")
    git(app, "add", "leak.txt")
    git(app, "commit", "-q", "-m", "link")
    result = cli("ci-publish", "demo", cwd=app, env=credentials(sandbox, **GITLAB))
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == (
        FATAL + f"refusing to publish the symbolic link 'leak.txt': it resolves to '{secret}', "
        "outside the app folder")
    assert publish_requests(sandbox) == []
    assert sandbox.uploads() == []
    assert list(tmp.iterdir()) == []
