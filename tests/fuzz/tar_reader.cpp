/*
 * Reads back gzip-compressed tar archives and checks them byte by byte, ending through `fail` or
 * `check` at the first deviation. `gunzip` inflates exactly one gzip member. `readTar` walks
 * 512-byte blocks: each header's checksum and ustar magic are checked, and a type 'x' header's pax
 * records are parsed into a map. That map is held until the next regular-file header, and its
 * records override that header's fields. The stream must end with exactly two zero blocks and no
 * pending pax header; with `contents` false, headers follow one another without data blocks.
 */
#include "tar_reader.hpp"

#include <zlib.h>

#include <cstdlib>
#include <map>

#include "fuzz_support.hpp"

namespace ostrel::fuzz {

namespace {

// Headers, pax data and file content each occupy whole multiples of this block size.
constexpr size_t kBlock = 512;

// Cuts at the first NUL; a field filled to its full width has none and is returned whole.
std::string field(const std::string& block, size_t offset, size_t width) {
  const std::string raw = block.substr(offset, width);
  return raw.substr(0, raw.find('\0'));
}

// An empty field or any character outside 0-7 fails, so space-padded numbers are rejected;
// "0000644" gives 420.
int64_t octal(const std::string& block, size_t offset, size_t width, const char* what) {
  const std::string text = field(block, offset, width);
  if (text.empty()) fail(std::string("octal field is filled: ") + what);
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') fail(std::string("octal field holds octal digits: ") + what, text);
    value = value * 8 + (c - '0');
  }
  return value;
}

// The eight checksum bytes 148-155 count as spaces in the sum. The stored value is the six octal
// digits at 148, followed by NUL and a blank.
void checkChecksum(const std::string& block) {
  unsigned sum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  }
  check(block[154] == '\0' && block[155] == ' ', "checksum field ends in NUL and blank");
  check(static_cast<unsigned>(octal(block, 148, 6, "chksum")) == sum, "header checksum is right");
}

// Accepts only an optional leading minus followed by at least one decimal digit; "-" alone and
// "+5" fail.
int64_t decimal(const std::string& text, const char* what) {
  if (text.empty()) fail(std::string("pax number is filled: ") + what);
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) fail(std::string("pax number has digits: ") + what);
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') fail(std::string("pax number is decimal: ") + what, text);
  }
  return std::strtoll(text.c_str(), nullptr, 10);
}

// Each record is "LEN key=value\n", where LEN counts the whole record, its own digits and the
// newline included: "12 path=abc\n" is 12 bytes. A later record with the same key replaces an
// earlier one.
std::map<std::string, std::string> paxRecords(const std::string& data) {
  std::map<std::string, std::string> records;
  size_t at = 0;
  while (at < data.size()) {
    const size_t blank = data.find(' ', at);
    check(blank != std::string::npos && blank > at, "pax record starts with its length");
    const auto length = static_cast<size_t>(decimal(data.substr(at, blank - at), "length"));
    check(length > blank - at && at + length <= data.size() && data[at + length - 1] == '\n',
          "pax record length covers the record");
    // The body lies between the blank and the closing newline: for "12 path=abc\n" at 0, the blank
    // is at 2 and the body is substr(3, 8), "path=abc".
    const std::string body = data.substr(blank + 1, at + length - 1 - blank - 1);
    const size_t eq = body.find('=');
    // The key must be non-empty; the value may be empty.
    check(eq != std::string::npos && eq > 0, "pax record is key=value");
    records[body.substr(0, eq)] = body.substr(eq + 1);
    at += length;
  }
  return records;
}

// Rounds up to whole blocks: 0 gives 0, 1 gives 512, 512 gives 512, 513 gives 1024.
size_t padded(size_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// Numeric keys go through `decimal`, so they may be negative or wider than the octal header fields
// allow.
void applyPaxRecord(TarEntry& entry, const std::string& key, const std::string& value) {
  if (key == "path") {
    entry.name = value;
  } else if (key == "uname") {
    entry.uname = value;
  } else if (key == "gname") {
    entry.gname = value;
  } else if (key == "uid") {
    entry.uid = decimal(value, "uid");
  } else if (key == "gid") {
    entry.gid = decimal(value, "gid");
  } else if (key == "size") {
    entry.size = decimal(value, "size");
  } else if (key == "mtime") {
    entry.mtime = decimal(value, "mtime");
  } else if (key == "hdrcharset") {
    // Names that are not UTF-8 are declared binary, so that readers take their bytes as they are.
    check(value == "BINARY", "hdrcharset is BINARY", value);
  } else {
    // Any key outside this list fails the archive.
    fail("unexpected pax record", key);
  }
}

}  // namespace

// Window bits 16 + MAX_WBITS make zlib expect a gzip wrapper. Only Z_STREAM_END with no input left
// passes, so truncated data, a second member or trailing bytes all fail.
std::string gunzip(const std::string& bytes) {
  z_stream stream{};
  check(inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK, "inflate starts");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    // What this round produced is the buffer size minus the space left unused.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  // Captured before inflateEnd, so the stream is released before either check below can end the
  // run.
  const size_t left = stream.avail_in;
  inflateEnd(&stream);
  check(rc == Z_STREAM_END, "the archive is a whole gzip member");
  check(left == 0, "nothing follows the gzip member");
  return out;
}

std::vector<TarEntry> readTar(const std::string& bytes, bool contents) {
  check(bytes.size() % kBlock == 0, "a tar stream is whole blocks");
  std::vector<TarEntry> entries;
  std::map<std::string, std::string> pax;
  size_t at = 0;
  while (true) {
    check(at + kBlock <= bytes.size(), "the tar stream ends with two zero blocks");
    const std::string block = bytes.substr(at, kBlock);
    at += kBlock;
    // After the first zero block exactly one more must follow and then the end. With `contents`
    // false, one header alone makes 1536 bytes: the header, then zero blocks at 512 and 1024.
    if (block == std::string(kBlock, '\0')) {
      check(at + kBlock == bytes.size() && bytes.substr(at) == std::string(kBlock, '\0'),
            "two zero blocks end the stream");
      check(pax.empty(), "a pax header is followed by its file");
      return entries;
    }
    checkChecksum(block);
    // The magic "ustar" and its NUL, then the version "00": eight bytes at offset 257.
    check(block.substr(257, 8) == std::string("ustar\0"
                                              "00",
                                              8),
          "ustar magic and version");
    const int64_t size = octal(block, 124, 12, "size");
    const char type = block[156];
    // Pax data is always read from the stream, even with `contents` false, and skipped in whole
    // blocks.
    if (type == 'x') {
      check(pax.empty(), "one pax header per file");
      check(at + padded(static_cast<size_t>(size)) <= bytes.size(), "pax data is in the stream");
      pax = paxRecords(bytes.substr(at, static_cast<size_t>(size)));
      check(!pax.empty(), "a pax header holds records");
      at += padded(static_cast<size_t>(size));
      continue;
    }
    // Any other type flag fails, so links and folders are refused.
    check(type == '0', "only regular files are packed");
    TarEntry entry;
    const std::string prefix = field(block, 345, 155);
    // A ustar name is split into a prefix (345, 155 bytes) and a name (0, 100), joined with a
    // slash; a "path" pax record replaces the result.
    entry.name = prefix.empty() ? field(block, 0, 100) : prefix + "/" + field(block, 0, 100);
    entry.mode = static_cast<uint32_t>(octal(block, 100, 8, "mode"));
    entry.uid = octal(block, 108, 8, "uid");
    entry.gid = octal(block, 116, 8, "gid");
    entry.size = size;
    entry.mtime = octal(block, 136, 12, "mtime");
    entry.uname = field(block, 265, 32);
    entry.gname = field(block, 297, 32);
    // Applied after the header fields, so pax values win.
    for (const auto& [key, value] : pax) applyPaxRecord(entry, key, value);
    pax.clear();
    // Without contents, `size` is still recorded, but no data blocks are skipped; the next block
    // is read as a header.
    if (contents) {
      const auto length = static_cast<size_t>(entry.size);
      check(at + padded(length) <= bytes.size(), "file content is in the stream");
      entry.content = bytes.substr(at, length);
      // The tail of the last content block must be zeros: size 700 pads to 1024, so 324 zero bytes
      // are checked.
      check(bytes.substr(at + length, padded(length) - length) ==
                std::string(padded(length) - length, '\0'),
            "content is padded with zeros");
      at += padded(length);
    }
    entries.push_back(std::move(entry));
  }
}

}  // namespace ostrel::fuzz
