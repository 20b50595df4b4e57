/*
 * Tests extraction of in-memory zip archives into a destination folder: path cleaning, file modes,
 * names that would escape the folder, malformed input, and limits on entry count and total size.
 * Each UnzipBytes test gets a fresh temporary root with an empty dest folder inside it, so stray
 * writes outside dest can be detected. Archives come from makeZip, and withDeclaredSize forges the
 * sizes they declare.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "error.hpp"
#include "sys/zip.hpp"
#include "sys_zip_fixture.hpp"
#include "test_support.hpp"

namespace ostrel::sys {
namespace {

using testing::makeZip;
using testing::ZipEntry;

// These limits are far above any archive built here, so a test that uses them can only fail for
// the case under test.
constexpr ZipLimits kRoomy{.maxEntries = 100, .maxTotalBytes = 1 << 20};

// Names in `folder`, recursively.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  return names;
}

// `zip` with the uncompressed size of every entry rewritten to `size`, in the local headers and
// the central directory alike (so the archive stays consistent): a directory that lies.
std::string withDeclaredSize(std::string zip, uint32_t size) {
  // Writes size as four little-endian bytes at offset into every record that starts with
  // signature, searching on from one byte past each match.
  const auto patch = [&zip, size](const std::string& signature, size_t offset) {
    for (size_t at = zip.find(signature); at != std::string::npos;
         at = zip.find(signature, at + 1)) {
      for (int i = 0; i < 4; ++i) zip[at + offset + i] = static_cast<char>(size >> (8 * i));
    }
  };
  // The uncompressed-size field sits at offset 22 in a local file header and at offset 24 in a
  // central directory record.
  patch(std::string("PK\x03\x04", 4), 22);
  patch(std::string("PK\x01\x02", 4), 24);
  return zip;
}

class UnzipBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root / "dest");
    dest = (root / "dest").string();
  }

  ostrel::testing::TempFolder folder;
  // Bound to folder's path; folder is declared first, so it already exists when this reference is
  // bound.
  const std::filesystem::path& root = folder.path();
  std::string dest;
};

TEST(CleanPath, Table) {
  // A rooted path cannot climb above /, so /../x becomes /x, while a relative path keeps any
  // leading .. it cannot cancel; an empty path becomes a dot.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a//b/./c/", "/a/b/c"},
      {"/../x", "/x"},
      {"a/../../x", "../x"},
      {"", "."},
      {"/", "/"},
      {"./a/.", "a"},
      {"/a/b/..", "/a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

TEST_F(UnzipBytes, ExtractsFilesAndFoldersInArchiveOrderWithTheirModes) {
  const std::string zip = makeZip(
      {{"bin/", "", 0755}, {"bin/tool", "#!/bin/sh\n", 0750}, {"deep/er/data.txt", "hello", 0640}});
  const auto targets = unzipBytes(zip, dest, kRoomy);
  EXPECT_EQ(targets, (std::vector<std::string>{dest + "/bin", dest + "/bin/tool",
                                               dest + "/deep/er/data.txt"}));
  EXPECT_EQ(ostrel::testing::readFile(dest + "/bin/tool"), "#!/bin/sh\n");
  EXPECT_EQ(ostrel::testing::readFile(dest + "/deep/er/data.txt"), "hello");
  struct stat info {};
  ASSERT_EQ(::stat((dest + "/bin/tool").c_str(), &info), 0);
  // The entry's mode passes through the process umask like the mode of any newly created file.
  EXPECT_EQ(info.st_mode & 0777, 0750 & ~testing::currentUmask());
}

// An extracted executable lands in a PATH folder: under any umask, an entry's write bits for
// group and others never reach the file (nor setuid, setgid or sticky).
TEST_F(UnzipBytes, FilesAreNeverWritableByGroupOrOthers) {
  const std::pair<unsigned, unsigned> cases[] = {{0777, 0755}, {0666, 0644},  {0775, 0755},
                                                 {0757, 0755}, {06777, 0755}, {0700, 0700}};
  // With umask 0, the only bits removed are the ones unzipBytes removes itself; the old mask is
  // put back afterwards.
  const mode_t saved = ::umask(0);
  for (const auto& [entry, expected] : cases) {
    const std::string name = "tool-" + std::to_string(entry);
    unzipBytes(makeZip({{name, "x", entry}}), dest, kRoomy);
    EXPECT_EQ(ostrel::testing::modeOf(dest + "/" + name), expected) << std::oct << entry;
  }
  ::umask(saved);
}

TEST_F(UnzipBytes, NamesThatLeaveTheDestinationAreRefused) {
  const std::pair<const char*, std::string> cases[] = {
      {"../evil", root.string() + "/evil"},
      {"a/../../evil", root.string() + "/evil"},
      {"./", dest},
      {"a/..", dest},
  };
  for (const auto& [name, target] : cases) {
    try {
      unzipBytes(makeZip({{name, "x", 0644}}), dest, kRoomy);
      ADD_FAILURE() << name << " was extracted";
    } catch (const Error& error) {
      // The message carries the cleaned target, so names that resolve to dest itself, such as ./
      // and a/.., are refused too.
      EXPECT_EQ(std::string(error.what()), target + ": illegal file path") << name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(root / "evil"));
}

TEST_F(UnzipBytes, LeadingSlashLandsInside) {
  // The leading slash is dropped, so /etc/passwd-copy lands under dest.
  const auto targets = unzipBytes(makeZip({{"/etc/passwd-copy", "x", 0644}}), dest, kRoomy);
  EXPECT_EQ(targets, std::vector<std::string>{dest + "/etc/passwd-copy"});
  EXPECT_EQ(ostrel::testing::readFile(dest + "/etc/passwd-copy"), "x");
}

TEST_F(UnzipBytes, MalformedArchivesAndOversizedEntriesFail) {
  for (const std::string& bytes :
       {std::string(), std::string("PK\x03\x04garbage"), std::string("not a zip at all")}) {
    EXPECT_THROW(unzipBytes(bytes, dest, kRoomy), Error);
  }
}

TEST_F(UnzipBytes, ArchivesBeyondTheLimitsAreRefusedBeforeAnythingIsWritten) {
  const std::string part(600, 'a');
  struct Case {
    std::vector<ZipEntry> entries;
    ZipLimits limits;
    std::string error;
  };
  // The folder entry counts toward maxEntries, giving three against two. A bad name after a good
  // entry still leaves dest empty, so every check runs before the first write.
  const Case cases[] = {
      {{{"a", "x", 0644}, {"b", "x", 0644}, {"c/", "", 0755}},
       {.maxEntries = 2, .maxTotalBytes = 1024},
       "unexpected number of files"},
      // Each entry fits; together they do not.
      {{{"a", part, 0644}, {"b", part, 0644}},
       {.maxEntries = 2, .maxTotalBytes = 1024},
       "zip: the archive unpacks to more than 1024 bytes"},
      {{{"a", "x", 0644}, {"../evil", "x", 0644}},
       kRoomy,
       root.string() + "/evil: illegal file path"},
  };
  for (const auto& c : cases) {
    try {
      unzipBytes(makeZip(c.entries), dest, c.limits);
      ADD_FAILURE() << c.error << ": extracted";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), c.error);
    }
    EXPECT_EQ(namesIn(dest), std::vector<std::string>{}) << c.error;
  }
  // Two entries of 600 bytes, 1200 in all, against a limit of 1200 are accepted: reaching the
  // limit is allowed, only going past it fails.
  EXPECT_EQ(unzipBytes(makeZip({{"a", part, 0644}, {"b", part, 0644}}), dest,
                       {.maxEntries = 2, .maxTotalBytes = 1200})
                .size(),
            2u);
}

TEST_F(UnzipBytes, SizesTheDirectoryUnderstatesAreCountedWhileWriting) {
  // The directory claims 10 bytes for 65536 bytes of content, which passes the 4096 check made
  // before writing; the real size trips the limit during the write.
  const std::string zip =
      withDeclaredSize(makeZip({{"bomb", std::string(64 * 1024, 'z'), 0644}}), 10);
  try {
    unzipBytes(zip, dest, {.maxEntries = 1, .maxTotalBytes = 4096});
    FAIL() << "extracted";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "zip: the archive unpacks to more than 4096 bytes");
  }
  // The partial file stays on disk, but no more than the limit was written to it.
  EXPECT_LE(std::filesystem::file_size(dest + "/bomb"), 4096u);
}

TEST_F(UnzipBytes, DoesNotWriteThroughSymbolicLinks) {
  // dest/link points at root/outside, which does not exist; writing through the link would create
  // that file.
  std::filesystem::create_symlink(root / "outside", dest + "/link");
  EXPECT_THROW(unzipBytes(makeZip({{"link", "x", 0644}}), dest, kRoomy), Error);
  EXPECT_FALSE(std::filesystem::exists(root / "outside"));
}

}  // namespace
}  // namespace ostrel::sys
