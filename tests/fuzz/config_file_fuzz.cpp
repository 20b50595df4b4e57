// The user configuration file: any bytes read without crashing; what reads is written back by
// the client's own writer and reads again to the same version, active account and accounts.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "config/store.hpp"
#include "config/toml_writer.hpp"
#include "error.hpp"
#include "fuzz_support.hpp"

using ostrel::fuzz::check;
namespace config = ostrel::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::ScratchFolder folder;
  const std::string path = folder.path() + "/configuration";
  ostrel::fuzz::writeFile(path, ostrel::fuzz::text(data, size));

  std::optional<config::configurationData> read;
  try {
    // A refused file must name its path in the message; the round trip below runs only for
    // accepted ones.
    read = config::readConfigurationFile(path);
  } catch (const ostrel::Error& error) {
    check(std::string(error.what()).find(path) != std::string::npos,
          "a configuration error names the file", error.what());
    return 0;
  }

  // The .ostrel folder is not made here, so the checks below pass only when the writer creates it.
  const std::string written = folder.path() + "/.ostrel/configuration";
  config::createTOMLFile(*read, written);
  struct stat st {};
  // Only the permission bits are compared, so a file written 0644 or 0700 fails.
  check(::stat(written.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600,
        "the configuration file is written with mode 0600");
  const std::string text = ostrel::fuzz::readFile(written);
  // The bytes on disk must equal configurationText for the same data, so the file holds nothing
  // the writer's text lacks.
  check(text == config::configurationText(*read), "the file holds the writer's text");

  config::configurationData again;
  try {
    again = config::readConfigurationFile(written);
  } catch (const ostrel::Error& error) {
    ostrel::fuzz::fail("a written configuration reads again",
                       std::string(error.what()) + "\n" + text);
  }
  // The written text is the detail, so a failing round trip shows what the writer produced.
  check(again == *read, "written and read again gives the same configuration", text);
  return 0;
}
