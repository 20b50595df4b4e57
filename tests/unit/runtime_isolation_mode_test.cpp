/*
 * Checks that parseIsolationMode maps exactly "venv" and "docker" to their modes and rejects empty
 * text, other cases, trailing spaces and unknown names with one error pointing to 'ostrel-cli
 * configure'.
 */
#include <gtest/gtest.h>

#include "error.hpp"
#include "runtime/isolation_mode.hpp"

using ostrel::runtime::IsolationMode;
using ostrel::runtime::parseIsolationMode;

TEST(ParseIsolationMode, AcceptsOnlyTheTwoStoredNames) {
  EXPECT_EQ(parseIsolationMode("venv"), IsolationMode::Venv);
  EXPECT_EQ(parseIsolationMode("docker"), IsolationMode::Docker);
  for (const char* text : {"", "Docker", "venv ", "vm"}) {
    SCOPED_TRACE(text);
    try {
      parseIsolationMode(text);
      FAIL() << "accepted";
    } catch (const ostrel::Error& error) {
      EXPECT_STREQ(error.what(),
                   "invalid isolation mode selected, please use the command 'ostrel-cli "
                   "configure' to correctly set the isolation mode");
    }
  }
}
