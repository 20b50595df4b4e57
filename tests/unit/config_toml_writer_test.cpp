#include <gtest/gtest.h>

#include "config/toml_writer.hpp"
#include "test_support.hpp"

using namespace ostrel::config;

TEST(ConfigurationText, MatchesTheDocumentedLayoutByteForByte) {
  configurationData data;
  data.version = 1;
  data.active = "work";
  data.accounts["work"] = {"docker", "", "work.example.test", "me@example.test", "t2"};
  data.accounts["default"] = {"venv", "/usr/bin", "dev.example.test", "me@example.test", "t1"};
  EXPECT_EQ(configurationText(data),
            "version = 1\n"
            "active = \"work\"\n"
            "\n"
            "[accounts]\n"
            "  [accounts.default]\n"
            "    isolation_mode = \"venv\"\n"
            "    python_path = \"/usr/bin\"\n"
            "    ostrel_env = \"dev.example.test\"\n"
            "    ostrel_dev = \"me@example.test\"\n"
            "    ostrel_token = \"t1\"\n"
            "  [accounts.work]\n"
            "    isolation_mode = \"docker\"\n"
            "    python_path = \"\"\n"
            "    ostrel_env = \"work.example.test\"\n"
            "    ostrel_dev = \"me@example.test\"\n"
            "    ostrel_token = \"t2\"\n");
}

TEST(ConfigurationText, KeepsTheAccountsHeaderWithoutAccounts) {
  configurationData data;
  data.version = 7;
  EXPECT_EQ(configurationText(data), "version = 7\nactive = \"\"\n\n[accounts]\n");
}

TEST(ConfigurationText, OrdersAccountsByNameBytesNotByWrittenForm) {
  configurationData data;
  data.active = "default";
  for (const char* name : {"my.account", "default", "Zed", "", "b"}) data.accounts[name] = {};
  std::string text = configurationText(data);
  std::vector<std::string> headers;
  size_t at = 0;
  while ((at = text.find("  [accounts.", at)) != std::string::npos) {
    size_t end = text.find('\n', at);
    headers.push_back(text.substr(at, end - at));
    at = end;
  }
  EXPECT_EQ(headers, (std::vector<std::string>{
                         "  [accounts.\"\"]",
                         "  [accounts.Zed]",
                         "  [accounts.b]",
                         "  [accounts.default]",
                         "  [accounts.\"my.account\"]",
                     }));
}

TEST(TomlKey, BareOnlyForLettersDigitsDashAndUnderscore) {
  struct Case {
    std::string name, written;
  } cases[] = {
      {"default", "default"}, {"work-2_B", "work-2_B"},         {"my.account", "\"my.account\""},
      {"", "\"\""},           {"with space", "\"with space\""}, {"café", "\"café\""},
      {"a\"b", "\"a\\\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(tomlKey(c.name), c.written) << c.name;
}

TEST(TomlString, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text, written;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\path", "\"C:\\\\path\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"ünï €", "\"ünï €\""},
  };
  for (const auto& c : cases) EXPECT_EQ(tomlString(c.text), c.written) << c.written;
}

TEST(TomlString, RefusesTextThatIsNotUtf8WithoutRepeatingIt) {
  const std::string secret = "tok\xff\xfe-secret";
  EXPECT_EQ(ostrel::testing::errorOf([&] { tomlString(secret); }),
            "text that is not valid UTF-8 cannot be written to the configuration file");
}
