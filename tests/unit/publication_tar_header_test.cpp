/*
 * Tests the tar header writer against the ustar block layout and its pax extension. Helpers slice
 * fixed-offset fields out of the 512-byte blocks, recompute the checksum, and build a baseline
 * TarFileInfo that each test then adjusts. Plain names and in-range values must fit one ustar
 * block; names or values that ustar cannot hold must produce a pax header block, its record data
 * padded to 512 bytes, and then the ustar block, with records in key order. The tests also cover
 * the pax record length rule, the hdrcharset declaration for bytes that are not UTF-8, and
 * rounding of the modification time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "publication/tar_header.hpp"

namespace ostrel::publication {
namespace {

// Raw bytes of a fixed-width field, padding NULs included.
std::string field(const std::string& block, size_t offset, size_t width) {
  return block.substr(offset, width);
}
// A text field up to its first NUL.
std::string text(const std::string& block, size_t offset, size_t width) {
  std::string value = field(block, offset, width);
  return value.substr(0, value.find('\0'));
}

// Ustar checksum: sum every byte as unsigned with the eight checksum bytes at offset 148 taken as
// spaces.
unsigned checksumOf(std::string block) {
  block.replace(148, 8, 8, ' ');
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  return sum;
}

// Eleven zero-padded octal digits, the width of the ustar size and mtime fields.
std::string octal11(size_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%011zo", value);
  return digits;
}

// Baseline entry whose every value fits ustar: uid 1000 and gid 100 are 01750 and 0144 in octal.
TarFileInfo plainFile(const std::string& name) {
  TarFileInfo info;
  info.name = name;
  info.mode = 0644;
  info.uid = 1000;
  info.gid = 100;
  info.size = 5;
  info.mtime = 1700000000;
  info.uname = "dev";
  info.gname = "users";
  return info;
}

TEST(TarHeader, UstarBlockHoldsEveryFieldInItsPlace) {
  std::string block = tarHeaderBytes(plainFile("app/main.py"));
  ASSERT_EQ(block.size(), 512u);
  EXPECT_EQ(field(block, 0, 12), std::string("app/main.py\0", 12));
  EXPECT_EQ(field(block, 100, 8), std::string("0000644\0", 8));
  EXPECT_EQ(field(block, 108, 8), std::string("0001750\0", 8));
  EXPECT_EQ(field(block, 116, 8), std::string("0000144\0", 8));
  EXPECT_EQ(field(block, 124, 12), std::string("00000000005\0", 12));
  // The mtime 1700000000 written as eleven octal digits; offset 156 holds type '0' for a regular
  // file.
  EXPECT_EQ(field(block, 136, 12), std::string("14524770400\0", 12));
  EXPECT_EQ(block[156], '0');
  EXPECT_EQ(text(block, 157, 100), "");
  EXPECT_EQ(field(block, 257, 8), std::string("ustar\0"
                                              "00",
                                              8));
  EXPECT_EQ(text(block, 265, 32), "dev");
  EXPECT_EQ(text(block, 297, 32), "users");
  EXPECT_EQ(field(block, 329, 16), std::string("0000000\0"
                                               "0000000\0",
                                               16));
  EXPECT_EQ(text(block, 345, 155), "");
  EXPECT_EQ(field(block, 500, 12), std::string(12, '\0'));
  // Checksum: six octal digits, NUL, blank.
  char expected[9];
  // The stored checksum must match a sum recomputed over the block as written.
  std::snprintf(expected, sizeof expected, "%06o", checksumOf(block));
  EXPECT_EQ(field(block, 148, 8), std::string(expected) + std::string("\0 ", 2));
}

TEST(TarHeader, ModeKeepsSetIdAndStickyBitsOnly) {
  struct Case {
    uint32_t mode;
    const char* field;
  };
  // Only the low twelve bits are kept: 0100644 loses its file-type bits and becomes 0000644, while
  // setuid, setgid and sticky survive.
  for (Case c : {Case{0755, "0000755"}, Case{04755, "0004755"}, Case{02750, "0002750"},
                 Case{01777, "0001777"}, Case{0100644, "0000644"}}) {
    TarFileInfo info = plainFile("f");
    info.mode = c.mode;
    EXPECT_EQ(text(tarHeaderBytes(info), 100, 8), c.field) << std::oct << c.mode;
  }
}

TEST(TarHeader, LongAsciiNameIsSplitAtTheLastFittingSlash) {
  // 120 bytes with a '/' after the first 30.
  std::string name = std::string(30, 'a') + "/" + std::string(89, 'b');
  // 120 bytes is over the 100-byte name field, so the 30 bytes before the slash go into the prefix
  // field at 345 and the 89 after it into the name field.
  std::string block = tarHeaderBytes(plainFile(name));
  ASSERT_EQ(block.size(), 512u) << "no pax header expected";
  EXPECT_EQ(text(block, 345, 155), std::string(30, 'a'));
  EXPECT_EQ(text(block, 0, 100), std::string(89, 'b'));

  // The split takes the last '/' among the first 156 bytes, even when later ones exist.
  std::string deep = std::string(100, 'p') + "/" + std::string(60, 'q') + "/c";
  // 164 bytes with slashes at index 100 and 161; only the one at 100 is within the first 156
  // bytes, so the prefix gets 100 bytes and the name the remaining 62.
  block = tarHeaderBytes(plainFile(deep));
  ASSERT_EQ(block.size(), 512u);
  EXPECT_EQ(text(block, 345, 155), std::string(100, 'p'));
  EXPECT_EQ(text(block, 0, 100), std::string(60, 'q') + "/c");
}

TEST(TarHeader, NamesUstarCannotHoldGoIntoAPaxEntry) {
  struct Case {
    std::string name;
    std::string paxName;
    std::string ustarName;
  };
  const std::string longBase(101, 'x');  // no split: the rest after any '/' is too long
  const std::string longDir = std::string(160, 'd') + "/f.py";  // no '/' in the first 156 bytes
  for (const Case& c : {
           Case{"caf\xc3\xa9.py", "PaxHeaders.0/caf.py", "caf.py"},
           Case{"src/\xc3\xa9t\xc3\xa9/a.py", "src/t/PaxHeaders.0/a.py", "src/t/a.py"},
           Case{"dir/" + longBase, ("dir/PaxHeaders.0/" + longBase).substr(0, 100),
                ("dir/" + longBase).substr(0, 100)},
           Case{longDir, (std::string(160, 'd') + "/PaxHeaders.0/f.py").substr(0, 100),
                longDir.substr(0, 100)},
       }) {
    // Every case needs a pax entry, so the output is three blocks: pax header, one block of record
    // data (the record is under 512 bytes), and the ustar header.
    std::string bytes = tarHeaderBytes(plainFile(c.name));
    std::string record = paxRecord("path", c.name);
    ASSERT_EQ(bytes.size(), 3 * 512u) << c.name;
    std::string pax = bytes.substr(0, 512);
    // The pax header uses type 'x', mode and mtime 0, and a size field equal to the record length;
    // its name inserts PaxHeaders.0 before the last path component and is cut to 100 bytes.
    EXPECT_EQ(pax[156], 'x');
    EXPECT_EQ(text(pax, 0, 100), c.paxName);
    EXPECT_EQ(text(pax, 100, 8), "0000000");
    EXPECT_EQ(text(pax, 136, 12), "00000000000");
    EXPECT_EQ(text(pax, 124, 12), octal11(record.size()));
    EXPECT_EQ(bytes.substr(512, record.size()), record);
    EXPECT_EQ(bytes.substr(512 + record.size(), 512 - record.size()),
              std::string(512 - record.size(), '\0'));
    std::string ustar = bytes.substr(1024);
    // In the ustar fallback name, bytes outside ASCII are dropped and the name is cut to 100
    // bytes.
    EXPECT_EQ(text(ustar, 0, 100), c.ustarName);
    EXPECT_EQ(text(ustar, 345, 155), "") << "never split behind a pax header";
  }
}

TEST(TarHeader, ValuesOutOfUstarRangeAreRecordedInKeyOrder) {
  TarFileInfo info = plainFile(std::string(30, 'a') + "/" + std::string(89, 'b'));
  // 2097152 is one more than the largest seven-digit octal value, and 8589934592 is one more than
  // the largest eleven-digit one; a negative mtime or a 33-byte uname does not fit either.
  info.uid = 2097152;
  info.gid = 3000000;
  info.uname = std::string(33, 'u');
  info.gname = "gr\xc3\xbcn";
  info.mtime = -1;
  info.size = 8589934592LL;
  std::string bytes = tarHeaderBytes(info);
  // Records appear in key order, and once a pax entry is needed the path is recorded as well, even
  // though this name could have been split.
  std::string records = paxRecord("gid", "3000000") + paxRecord("gname", "gr\xc3\xbcn") +
                        paxRecord("mtime", "-1") + paxRecord("path", info.name) +
                        paxRecord("size", "8589934592") + paxRecord("uid", "2097152") +
                        paxRecord("uname", std::string(33, 'u'));
  EXPECT_EQ(bytes.substr(512, records.size()), records);
  std::string ustar = bytes.substr(bytes.size() - 512);
  // Values moved into pax records are zeroed in the ustar block, the uname is cut to its 32-byte
  // field, and non-ASCII bytes are dropped from the gname.
  EXPECT_EQ(text(ustar, 108, 8), "0000000");
  EXPECT_EQ(text(ustar, 116, 8), "0000000");
  EXPECT_EQ(text(ustar, 124, 12), "00000000000");
  EXPECT_EQ(text(ustar, 136, 12), "00000000000");
  EXPECT_EQ(text(ustar, 265, 32), std::string(32, 'u'));
  EXPECT_EQ(text(ustar, 297, 32), "grn");
  // With a pax header present the name is not split, only cut to its first 100 bytes.
  EXPECT_EQ(text(ustar, 0, 100), info.name.substr(0, 100));
}

// Readers take pax texts as UTF-8 unless hdrcharset says otherwise; bsdtar refuses a name that
// is not UTF-8 without it. Valid UTF-8 (also 4-byte forms) needs no declaration.
TEST(TarHeader, NamesThatAreNotUTF8AreDeclaredBinary) {
  struct Case {
    std::string name;
    std::string uname;
    bool binary;
  };
  for (const Case& c :
       {Case{"bad\xff.py", "u", true}, Case{"latin-\xe9t\xe9.txt", "u", true},
        Case{"overlong-\xc0\xaf.txt", "u", true}, Case{"surrogate-\xed\xa0\x80.txt", "u", true},
        Case{"cut-\xc3", "u", true}, Case{"plain.py", "j\xf6rg", true},
        Case{"caf\xc3\xa9.py", "u", false}, Case{"emoji-\xf0\x9f\x98\x80.py", "u", false}}) {
    TarFileInfo info = plainFile(c.name);
    info.uname = c.uname;
    std::string bytes = tarHeaderBytes(info);
    // Only the record data between the first and the last block is searched.
    std::string content = bytes.substr(512, bytes.size() - 1024);
    std::string declaration = paxRecord("hdrcharset", "BINARY");
    EXPECT_EQ(content.find(declaration) != std::string::npos, c.binary) << c.name;
    // The order is only checked where the name alone forced the pax entry.
    if (c.binary && c.uname == "u") {
      // Key order: hdrcharset sorts before path.
      EXPECT_EQ(content.substr(0, declaration.size() + paxRecord("path", c.name).size()),
                declaration + paxRecord("path", c.name))
          << c.name;
    }
  }
}

TEST(TarHeader, PaxRecordLengthCountsItself) {
  // The leading length counts its own digits, the space, key=value and the newline: 1 + 1 + 6 + 1
  // = 9.
  EXPECT_EQ(paxRecord("path", "a"), "9 path=a\n");
  EXPECT_EQ(paxRecord("uid", "1"), "8 uid=1\n");
  // Around the step from two to three digits of length.
  EXPECT_EQ(paxRecord("path", std::string(90, 'v')), "99 path=" + std::string(90, 'v') + "\n");
  EXPECT_EQ(paxRecord("path", std::string(91, 'v')), "101 path=" + std::string(91, 'v') + "\n");
}

TEST(TarHeader, ModificationTimeRoundsToTheNearestSecond) {
  EXPECT_EQ(roundToSecond(10, 0), 10);
  EXPECT_EQ(roundToSecond(10, 499'999'999), 10);
  // Exactly half a second rounds up.
  EXPECT_EQ(roundToSecond(10, 500'000'000), 11);
  EXPECT_EQ(roundToSecond(10, 999'999'999), 11);
}

}  // namespace
}  // namespace ostrel::publication
