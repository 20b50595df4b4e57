#include "publication/tar_header.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "sys/utf8.hpp"

namespace ostrel::publication {
namespace {

// Field offsets and widths of the ustar header block.
struct Field {
  size_t offset;
  size_t width;
};
constexpr Field kName{0, 100}, kMode{100, 8}, kUid{108, 8}, kGid{116, 8}, kSize{124, 12},
    kMtime{136, 12}, kChksum{148, 8}, kTypeflag{156, 1}, kMagic{257, 6}, kVersion{263, 2},
    kUname{265, 32}, kGname{297, 32}, kDevmajor{329, 8}, kDevminor{337, 8}, kPrefix{345, 155};

constexpr int64_t kMaxId = 07777777;          // 7 octal digits
constexpr int64_t kMaxSize = 077777777777LL;  // 11 octal digits
constexpr size_t kPrefixSearch = kPrefix.width + 1;

bool isASCII(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string toASCII(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  }
  return out;
}

void putText(std::string& block, Field field, const std::string& value) {
  block.replace(field.offset, std::min(value.size(), field.width), value, 0, field.width);
  // A cut name ending in '/' would read as a folder to some tools.
  if (value.size() > field.width) {
    for (size_t i = field.offset + field.width; i > field.offset && block[i - 1] == '/'; --i) {
      block[i - 1] = '\0';
    }
  }
}

// Octal digits with leading zeros filling the field but its last byte, which stays NUL.
// A value that does not fit (or is negative) is written as 0.
void putOctal(std::string& block, Field field, int64_t value) {
  size_t digits = field.width - 1;
  std::string text(digits, '0');
  if (value > 0) {
    std::string octal;
    for (uint64_t v = static_cast<uint64_t>(value); v != 0; v >>= 3)
      octal.insert(octal.begin(), char('0' + (v & 7)));
    if (octal.size() <= digits) text.replace(digits - octal.size(), octal.size(), octal);
  }
  putText(block, field, text);
}

void putChecksum(std::string& block) {
  block.replace(kChksum.offset, kChksum.width, kChksum.width, ' ');
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  std::string text(6, '0');
  for (int i = 5; i >= 0 && sum != 0; --i, sum >>= 3)
    text[static_cast<size_t>(i)] = char('0' + (sum & 7));
  text += '\0';
  text += ' ';
  putText(block, kChksum, text);
}

struct SplitName {
  std::string prefix;
  std::string name;
};

// A long ASCII name split at the last '/' among its first 156 bytes, so that the prefix holds
// at most 155 bytes and the rest 1 to 100.
std::optional<SplitName> splitLongName(const std::string& name) {
  if (name.size() <= kName.width || !isASCII(name)) return std::nullopt;
  size_t slash = name.rfind('/', kPrefixSearch - 1);
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  size_t rest = name.size() - slash - 1;
  if (rest == 0 || rest > kName.width) return std::nullopt;
  return SplitName{name.substr(0, slash), name.substr(slash + 1)};
}

bool textFits(const std::string& text, size_t width) {
  return text.size() <= width && isASCII(text);
}

// The records a file needs, keyed (and so ordered) by key.
std::map<std::string, std::string> paxRecordsFor(const TarFileInfo& info, bool nameSplits) {
  std::map<std::string, std::string> records;
  if (!textFits(info.uname, kUname.width)) records["uname"] = info.uname;
  if (!textFits(info.gname, kGname.width)) records["gname"] = info.gname;
  if (info.uid < 0 || info.uid > kMaxId) records["uid"] = std::to_string(info.uid);
  if (info.gid < 0 || info.gid > kMaxId) records["gid"] = std::to_string(info.gid);
  if (info.size > kMaxSize) records["size"] = std::to_string(info.size);
  if (info.mtime < 0 || info.mtime > kMaxSize) records["mtime"] = std::to_string(info.mtime);
  // Behind a pax header the ustar name is never split, so a long name then needs its record.
  if (!textFits(info.name, kName.width) && (!nameSplits || !records.empty())) {
    records["path"] = info.name;
  }
  // pax texts are UTF-8 unless declared otherwise: a name that is not valid UTF-8 is declared
  // binary, so that readers take its bytes as they are instead of refusing the archive.
  for (const char* key : {"gname", "path", "uname"}) {
    auto found = records.find(key);
    if (found != records.end() && !sys::isValidUtf8(found->second))
      records["hdrcharset"] = "BINARY";
  }
  return records;
}

std::string emptyBlock() {
  std::string block(kTarBlockSize, '\0');
  putText(block, kMagic, std::string("ustar\0", 6));
  putText(block, kVersion, "00");
  putOctal(block, kDevmajor, 0);
  putOctal(block, kDevminor, 0);
  return block;
}

std::string paxHeaderName(const std::string& name) {
  size_t slash = name.rfind('/');
  std::string joined = slash == std::string::npos
                           ? "PaxHeaders.0/" + name
                           : name.substr(0, slash) + "/PaxHeaders.0/" + name.substr(slash + 1);
  joined = toASCII(joined).substr(0, kName.width);
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  return joined;
}

std::string padToBlock(std::string data) {
  size_t rest = data.size() % kTarBlockSize;
  if (rest != 0) data.append(kTarBlockSize - rest, '\0');
  return data;
}

std::string paxEntry(const TarFileInfo& info, const std::map<std::string, std::string>& records) {
  std::string content;
  for (const auto& [key, value] : records) content += paxRecord(key, value);
  std::string block = emptyBlock();
  putText(block, kName, paxHeaderName(info.name));
  putOctal(block, kMode, 0);
  putOctal(block, kUid, 0);
  putOctal(block, kGid, 0);
  putOctal(block, kSize, static_cast<int64_t>(content.size()));
  putOctal(block, kMtime, 0);
  block[kTypeflag.offset] = 'x';
  putChecksum(block);
  return block + padToBlock(content);
}

}  // namespace

std::string paxRecord(const std::string& key, const std::string& value) {
  size_t body = 1 + key.size() + 1 + value.size() + 1;  // " key=value\n"
  size_t length = body + std::to_string(body).size();
  if (std::to_string(length).size() + body != length) length = body + std::to_string(length).size();
  return std::to_string(length) + " " + key + "=" + value + "\n";
}

int64_t roundToSecond(int64_t seconds, int64_t nanoseconds) {
  return nanoseconds >= 500'000'000 ? seconds + 1 : seconds;
}

std::string tarHeaderBytes(const TarFileInfo& info) {
  std::optional<SplitName> split = splitLongName(info.name);
  std::map<std::string, std::string> records = paxRecordsFor(info, split.has_value());
  bool pax = !records.empty();

  std::string block = emptyBlock();
  if (split && !pax) {
    putText(block, kName, split->name);
    putText(block, kPrefix, split->prefix);
  } else {
    putText(block, kName, toASCII(info.name));
  }
  putOctal(block, kMode, info.mode & 07777);
  putOctal(block, kUid, info.uid);
  putOctal(block, kGid, info.gid);
  putOctal(block, kSize, info.size);
  putOctal(block, kMtime, info.mtime);
  block[kTypeflag.offset] = '0';
  putText(block, kUname, toASCII(info.uname));
  putText(block, kGname, toASCII(info.gname));
  putChecksum(block);
  return pax ? paxEntry(info, records) + block : block;
}

}  // namespace ostrel::publication
