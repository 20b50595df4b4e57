/*
 * Tests tarFiles, which packs listed files into a gzip-compressed tar and returns each packed
 * file's size. Also tests GzipWriter, which compresses a stream in chunks over one or more
 * threads. The helpers gunzip and listTar decode the output, so the checks read tar headers and
 * contents directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "error.hpp"
#include "publication/archive.hpp"
#include "publication/gzip_writer.hpp"
#include "publication_test_support.hpp"
#include "test_support.hpp"

namespace ostrel::publication {
namespace {

using ostrel::testing::readFile;
using ostrel::testing::TempFolder;

// Decompresses a whole gzip file and checks that it is one single member.
std::string gunzip(const std::string& compressed) {
  z_stream zs{};
  // Window bits of 15 plus 16 make zlib accept only a gzip wrapper.
  EXPECT_EQ(inflateInit2(&zs, 16 + 15), Z_OK);
  std::string out;
  char buffer[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
  int rc = Z_OK;
  // inflate returns Z_OK while more output is pending and Z_STREAM_END at the member's end.
  // Stopping there leaves any later bytes in avail_in.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the first gzip member";
  inflateEnd(&zs);
  return out;
}

struct Entry {
  std::string name;
  char type;
  std::string content;
};

// The entries of an uncompressed tar stream (name from the header, ignoring pax records).
std::vector<Entry> listTar(const std::string& tar) {
  std::vector<Entry> entries;
  size_t at = 0;
  // The size field is octal at offset 124 and the type flag sits at 156. Content is padded to 512
  // bytes, so a 1300-byte file advances 512 + 1536.
  while (at + 512 <= tar.size() && tar.substr(at, 512) != std::string(512, '\0')) {
    std::string header = tar.substr(at, 512);
    size_t size = std::stoul(header.substr(124, 11), nullptr, 8);
    std::string name = header.substr(0, 100);
    name = name.substr(0, name.find('\0'));
    entries.push_back({name, header[156], tar.substr(at + 512, size)});
    at += 512 + (size + 511) / 512 * 512;
  }
  // From the first zero block on, exactly two zero blocks must remain.
  EXPECT_EQ(tar.substr(at), std::string(1024, '\0')) << "two zero blocks end the stream";
  return entries;
}

TEST(Archive, EmptyListGivesOnlyTheEndBlocksBehindTheFixedGzipHeader) {
  TempFolder folder;
  std::string archive = folder.str() + "/out.tar.gz";
  tarFiles(folder.str(), {}, archive);
  std::string bytes = readFile(archive);
  // The first ten bytes are compared whole, so this part of the output does not vary from run to
  // run.
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  EXPECT_EQ(gunzip(bytes), std::string(1024, '\0'));
}

TEST(Archive, PacksRegularFilesInListOrderFollowingLinks) {
  TempFolder folder;
  folder.write("b.py", "print('b')\n");
  folder.write("a/empty.txt", "");
  folder.write("data.bin", std::string(1300, '\x07'));
  ASSERT_EQ(::symlink("b.py", (folder.path() / "link.py").c_str()), 0);
  ASSERT_EQ(::symlink("a", (folder.path() / "folder-link").c_str()), 0);
  ::chmod((folder.path() / "data.bin").c_str(), 04755);
  std::string archive = folder.str() + "/out.tar.gz";

  const std::vector<PackedFile> packed = tarFiles(
      folder.str(), {"b.py", "a", "folder-link", "a/empty.txt", "link.py", "data.bin"}, archive);

  // Folders and the link to a folder are left out, while the file link is followed and sized by
  // its target.
  EXPECT_EQ(packed, (std::vector<PackedFile>{
                        {"b.py", 11}, {"a/empty.txt", 0}, {"link.py", 11}, {"data.bin", 1300}}));

  std::string tar = gunzip(readFile(archive));
  std::vector<Entry> entries = listTar(tar);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "b.py");
  EXPECT_EQ(entries[0].content, "print('b')\n");
  EXPECT_EQ(entries[1].name, "a/empty.txt");
  EXPECT_EQ(entries[1].content, "");
  EXPECT_EQ(entries[2].name, "link.py");
  // Type '0' marks a regular file, so the link is stored as its target's content, not as a link.
  EXPECT_EQ(entries[2].type, '0');
  EXPECT_EQ(entries[2].content, "print('b')\n");
  EXPECT_EQ(entries[3].content, std::string(1300, '\x07'));
  // An empty file is a header and no content block: 512 + 512 + 512 + 3 * 512 + 1024.
  EXPECT_EQ(tar.size(), 512u + 1024 + 1024 + (512 + 1536) + 1024);
  // That is 5632 - 1024 - 1536 - 512 = 2560, the start of data.bin's header; its mode field at
  // offset 100 keeps the set-user-ID bit.
  size_t dataHeader = tar.size() - 1024 - 1536 - 512;
  EXPECT_EQ(tar.substr(dataHeader + 100, 7), "0004755");
}

TEST(Archive, FileMissingOnDiskFailsNamingItAndStillEndsTheStreams) {
  TempFolder folder;
  folder.write("ok.py", "x");
  ASSERT_EQ(::symlink("nowhere", (folder.path() / "dangling").c_str()), 0);
  std::string archive = folder.str() + "/out.tar.gz";
  for (const char* missing : {"gone.py", "dangling"}) {
    try {
      tarFiles(folder.str(), {"ok.py", missing}, archive);
      FAIL() << "no error for " << missing;
    } catch (const Error& error) {
      // A missing file and a dangling link both fail at stat, with the path joined to the folder.
      EXPECT_EQ(std::string(error.what()),
                "stat " + folder.str() + "/" + missing + ": no such file or directory");
    }
    // What was packed before the failure is a complete, readable archive.
    std::vector<Entry> entries = listTar(gunzip(readFile(archive)));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "ok.py");
  }
}

TEST(Archive, ExistingArchiveIsEmptiedAndKeepsItsPermissions) {
  TempFolder folder;
  std::string archive = folder.str() + "/out.tar.gz";
  folder.write("out.tar.gz", std::string(100000, 'z'));
  ::chmod(archive.c_str(), 0600);
  tarFiles(folder.str(), {}, archive);
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  // The old file is emptied in place, so its 0600 mode survives.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(gunzip(readFile(archive)), std::string(1024, '\0'));
}

TEST(GzipWriter, ChunkedStreamIsOneMemberAndTheSameForAnyThreadCount) {
  std::mt19937 random(7);
  std::string input;
  // Compressible text and incompressible bytes, across several chunks.
  for (int i = 0; i < 40000; ++i) input += "line " + std::to_string(i % 977) + "\n";
  for (int i = 0; i < 300000; ++i) input += static_cast<char>(random());
  TempFolder folder;
  std::string outputs[2];
  unsigned threads[2] = {1, 3};
  for (int k = 0; k < 2; ++k) {
    std::string path = folder.str() + "/g" + std::to_string(k);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
      // A 64 KiB chunk size splits the input of about 0.66 MB into many chunks, which are fed 5000
      // bytes at a time.
      GzipWriter writer(fd, threads[k], 64 * 1024);
      for (size_t at = 0; at < input.size(); at += 5000)
        writer.write(input.data() + at, std::min<size_t>(5000, input.size() - at));
      // finish runs before the writer is destroyed, and the inner scope ends the writer before the
      // descriptor is closed.
      writer.finish();
    }
    ::close(fd);
    outputs[k] = readFile(path);
  }
  EXPECT_EQ(gunzip(outputs[0]), input);
  // Byte-identical output for one and three threads shows the thread count does not change the
  // compressed stream.
  EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace
}  // namespace ostrel::publication
