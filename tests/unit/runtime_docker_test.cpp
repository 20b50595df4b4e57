/*
 * Tests the docker command lines. getDockerRunCommand turns DockerRunSettings plus the words to
 * run in the container into a ProcessSpec for the docker program. Helper functions give the words
 * of each install, start and fix step. standardSettings and prefix build matching settings and
 * expected leading arguments, so each row states only its memory, DNS, Python version and command.
 * Further tests cover the printed form, Docker Toolbox path conversion, removing a left-over
 * container, parsing "src:dest" volume texts and merging volume maps.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "error.hpp"
#include "runtime/docker.hpp"
#include "sys_process_fake.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrel::runtime;
using Words = std::vector<std::string>;

namespace {

// Passed to pip after "-i" as the package index.
const char* kIndex = "https://system.ostrel.test/api/v1/packages/";

// A memory of -1 drops the memory flag. DNS servers default to none.
DockerRunSettings standardSettings(int64_t memory, const std::string& python,
                                   std::vector<std::string> dns = {}) {
  DockerRunSettings settings;
  settings.volumes = getStandardVolumes(
      "/home/ann/apps/bridge", "/home/ann/.ostrel/ostrel-installs/bridge-specific/pip-cache",
      "/home/ann/.ostrel/ostrel-installs/bridge-specific/signals");
  // The token is in every row's settings so each row can check how it reaches docker.
  settings.environment = {{"ENVIRONMENT", "development"}, {"OSTREL_TOKEN", "s3cret"}};
  settings.dns = std::move(dns);
  settings.memoryLimit = memory;
  settings.pythonVersion = python;
  return settings;
}

// The arguments every docker run of `standardSettings` starts with, up to the image.
Words prefix(const std::string& memoryArg, const Words& dns, const std::string& image) {
  // Expected order: "run", an optional memory flag, fixed flags, volumes, variables, DNS flags,
  // working folder, image. Volumes come in byte order of the host path, so the pip cache and
  // signals folders, under ".ostrel", precede the app folder.
  Words words{"run"};
  // An empty memoryArg stands for memory -1, which writes no flag.
  if (!memoryArg.empty()) words.push_back(memoryArg);
  Words rest{"--rm",
             "-it",
             "--network=host",
             "--name",
             "ostrel_container",
             "-v",
             "/home/ann/.ostrel/ostrel-installs/bridge-specific/pip-cache:/usr/src/packages",
             "-v",
             "/home/ann/.ostrel/ostrel-installs/bridge-specific/signals:/usr/src/signals",
             "-v",
             "/home/ann/apps/bridge:/usr/src/app",
             "-e",
             "ENVIRONMENT=development",
             "-e",
             "OSTREL_TOKEN"};
  words.insert(words.end(), rest.begin(), rest.end());
  // DNS is given here as finished "--dns=" words.
  words.insert(words.end(), dns.begin(), dns.end());
  words.push_back("-w=/usr/src/app/");
  words.push_back(image);
  return words;
}

Words concat(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using ostrel::testing::errorOf;
using ostrel::testing::TempFolder;

}  // namespace

TEST(RuntimeDocker, CommandLineOfEveryDockerChildProcess) {
  struct Row {
    const char* name;
    DockerRunSettings settings;
    Words command;
    Words expected;
  };
  // Each DNS server becomes one "--dns=" word, IPv6 addresses unchanged.
  Words dnsFlags{"--dns=1.1.1.1", "--dns=2001:db8::1"};
  // Memory 500 becomes "--memory=500m", and 0 still writes "--memory=0m"; only -1 leaves the flag
  // out. The Python version picks the image "python:<version>-buster". An empty command ends the
  // arguments at the image.
  const Row rows[] = {
      {"install clears packages", standardSettings(500, "3.10", {"1.1.1.1", "2001:db8::1"}),
       dockerClearPackagesWords(),
       concat(prefix("--memory=500m", dnsFlags, "python:3.10-buster"),
              {"bash", "-c", "rm -rf /usr/src/packages/*"})},
      {"install pip", standardSettings(500, "3.10"),
       dockerPipInstallWords("14.1.0", "5.2.0", kIndex),
       concat(prefix("--memory=500m", {}, "python:3.10-buster"),
              {"pip", "install", "ostrel==14.1.0", "ostrel-connector==5.2.0", "-r",
               "/usr/src/app/requirements.txt", "-t", "/usr/src/packages", "-i", kIndex,
               "--no-input", "--disable-pip-version-check"})},
      {"start", standardSettings(500, "3.8"), dockerStartWords(),
       concat(prefix("--memory=500m", {}, "python:3.8-buster"),
              {"python", "-Wd", "-c", "import connector; connector.start()"})},
      {"start without memory limit", standardSettings(-1, "3.8"), dockerStartWords(),
       concat(prefix("", {}, "python:3.8-buster"),
              {"python", "-Wd", "-c", "import connector; connector.start()"})},
      {"run with words and zero memory",
       standardSettings(0, "3.7"),
       {"ls", "-la"},
       concat(prefix("--memory=0m", {}, "python:3.7-buster"), {"ls", "-la"})},
      {"run without words",
       standardSettings(500, "3.7"),
       {},
       prefix("--memory=500m", {}, "python:3.7-buster")},
      {"test discovery",
       standardSettings(500, "3.9"),
       {"python", "-m", "unittest", "discover", "-s", "tests"},
       concat(prefix("--memory=500m", {}, "python:3.9-buster"),
              {"python", "-m", "unittest", "discover", "-s", "tests"})},
      {"test one name",
       standardSettings(500, "3.9"),
       {"python", "-m", "unittest", "tests.test_model.TestModel"},
       concat(prefix("--memory=500m", {}, "python:3.9-buster"),
              {"python", "-m", "unittest", "tests.test_model.TestModel"})},
      {"fix", standardSettings(500, "3.9"), dockerFixWords({"--upgrade", "42", "--apply"}),
       concat(prefix("--memory=500m", {}, "python:3.9-buster"),
              {"python", "-m", "ostrel._codemod", "/usr/src/app", "--upgrade", "42", "--apply"})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ostrel::sys::ProcessSpec process = getDockerRunCommand(row.settings, row.command);
    EXPECT_EQ(process.program, "docker");
    EXPECT_EQ(process.args, row.expected);
    // The token reaches docker through its environment only.
    EXPECT_EQ(process.env,
              (std::vector<std::pair<std::string, std::string>>{{"OSTREL_TOKEN", "s3cret"}}));
    // The printed form must not carry the token value either.
    EXPECT_EQ(printableCommand(process).find("s3cret"), std::string::npos);
    // stdin and stdout are inherited so the interactive container uses the client's terminal.
    EXPECT_EQ(process.stdinMode, ostrel::sys::Stream::Inherit);
    EXPECT_EQ(process.stdoutMode, ostrel::sys::Stream::Inherit);
  }
}

// Unset memory still prints "--memory=500m", the settings' default. The line starts with a blank.
// The token appears only as "-e OSTREL_TOKEN", never with its value.
TEST(RuntimeDocker, PrintableStartCommandQuotesOnlyArgumentsWithBlanks) {
  DockerRunSettings settings;
  settings.volumes = {{"/a b/app", "/usr/src/app"}};
  settings.environment = {{"OSTREL_TOKEN", "tok"}, {"WELCOME", "hi there"}};
  settings.pythonVersion = "3.10";
  EXPECT_EQ(printableCommand(getDockerRunCommand(settings, dockerStartWords())),
            " docker run --memory=500m --rm -it --network=host --name ostrel_container -v "
            "\"/a b/app:/usr/src/app\" -e OSTREL_TOKEN -e \"WELCOME=hi there\" -w=/usr/src/app/ "
            "python:3.10-buster python -Wd -c \"import connector; connector.start()\"");
}

TEST(RuntimeDocker, DockerToolboxPaths) {
  // The drive letter is lower-cased after "//", and backslashes become "/".
  EXPECT_EQ(convertToDockerToolboxPath("C:\\Users\\ann\\bridge"), "//c/Users/ann/bridge");
  EXPECT_EQ(convertToDockerToolboxPath("D:\\work\\app"), "//d/work/app");
  // Anything from a second ":" on is dropped.
  EXPECT_EQ(convertToDockerToolboxPath("D:\\a:b"), "//d/a");
  // A path without a drive letter is returned unchanged.
  EXPECT_EQ(convertToDockerToolboxPath("/home/ann/app"), "/home/ann/app");

  // Builds a lookup that answers only DOCKER_TOOLBOX_INSTALL_PATH.
  auto toolboxAt = [](std::optional<std::string> value) {
    return [value](const std::string& name) {
      return name == "DOCKER_TOOLBOX_INSTALL_PATH" ? value : std::nullopt;
    };
  };
  // The variable counts when set, even to an empty value; only its absence means no toolbox.
  EXPECT_TRUE(usingDockerToolbox(toolboxAt("")));
  EXPECT_TRUE(usingDockerToolbox(toolboxAt("/opt/toolbox")));
  EXPECT_FALSE(usingDockerToolbox(toolboxAt(std::nullopt)));

  DockerRunSettings settings;
  settings.volumes = {{"D:\\work\\app", "/usr/src/app"}};
  settings.pythonVersion = "3.7";
  settings.dockerToolbox = true;
  // Host paths are converted only when dockerToolbox is true.
  Words args = getDockerRunCommand(settings, {}).args;
  EXPECT_NE(std::find(args.begin(), args.end(), "//d/work/app:/usr/src/app"), args.end());
  settings.dockerToolbox = false;
  args = getDockerRunCommand(settings, {}).args;
  EXPECT_NE(std::find(args.begin(), args.end(), "D:\\work\\app:/usr/src/app"), args.end());
}

TEST(RuntimeDocker, RemoveContainerCommandAndResultPassedOn) {
  ostrel::sys::RecordingProcessRunner runner;
  runner.willNotFind("docker");
  // A missing docker program comes back in the result rather than as an exception.
  auto result = removeOstrelContainer(runner);
  EXPECT_TRUE(result.programNotFound);
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].program, "docker");
  EXPECT_EQ(runner.calls[0].args, (Words{"rm", "--force", "ostrel_container"}));
  EXPECT_EQ(runner.calls[0].stdoutMode, ostrel::sys::Stream::Inherit);
  // stderr is discarded, so the message docker gives when no such container exists is not shown.
  EXPECT_EQ(runner.calls[0].stderrMode, ostrel::sys::Stream::Discard);
}

TEST(RuntimeDocker, ParseVolumes) {
  // The temporary folder exists, so it passes the existence check.
  std::string here = fs::temp_directory_path().string();
  const std::string missing = "/no/such/host/dir";
  struct Case {
    Words input;
    VolumeMap expected;
    std::string error;
  };
  // A third ":" part such as ":ro" is rejected like a missing one. A host path given twice is an
  // error that names it.
  const Case cases[] = {
      {{}, {}, ""},
      {{here + ":/usr/src/data", "/:/root-mount"},
       {{here, "/usr/src/data"}, {"/", "/root-mount"}},
       ""},
      {{"/data:/usr/src/data:ro"}, {}, "invalid volume string. Should be `src:dest`"},
      {{"/data"}, {}, "invalid volume string. Should be `src:dest`"},
      {{here + ":/a", here + ":/b"}, {}, "Double defined volume `" + here + "`"},
      {{missing + ":/x"}, {}, "Host directory/file `" + missing + "` does not exist"},
      // The first failing text decides.
      {{missing + ":/x", "a:b:c"}, {}, "Host directory/file `" + missing + "` does not exist"},
      // The container path is taken as written, even empty.
      {{here + ":"}, {{here, ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.empty() ? "(none)" : c.input.front());
    VolumeMap got;
    // errorOf gives "" when nothing is thrown. On an error got stays empty, which the expected
    // maps check.
    std::string error = errorOf([&] { got = parseVolumes(c.input); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(RuntimeDocker, ParseVolumesCountsAFailedExaminationAsExisting) {
  TempFolder dir;
  // A link to itself cannot be examined, which is not absence: docker reports the problem.
  const std::filesystem::path loop = dir.path() / "loop";
  // The link points to itself.
  std::filesystem::create_symlink("loop", loop);
  VolumeMap got = parseVolumes({loop.string() + ":/x"});
  EXPECT_EQ(got, (VolumeMap{{loop.string(), "/x"}}));
  // Nothing can be below a file: that is absence.
  const std::string inner = dir.write("file", "x") + "/inner";
  EXPECT_EQ(errorOf([&] { parseVolumes({inner + ":/x"}); }),
            "Host directory/file `" + inner + "` does not exist");
}

TEST(RuntimeDocker, CombineReplacesEntriesWithTheSameKey) {
  // The three standard mounts go to "/usr/src/app", "/usr/src/packages" and "/usr/src/signals".
  VolumeMap volumes = getStandardVolumes("/app", "/pip", "/sig");
  // "/app" already exists and is overwritten with the new container path. "/data" is added, and
  // the other mounts stay.
  combine(volumes, {{"/app", "/usr/src/other"}, {"/data", "/usr/src/data"}});
  EXPECT_EQ(volumes, (VolumeMap{{"/app", "/usr/src/other"},
                                {"/data", "/usr/src/data"},
                                {"/pip", "/usr/src/packages"},
                                {"/sig", "/usr/src/signals"}}));
}
