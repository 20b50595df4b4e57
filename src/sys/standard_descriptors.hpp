#pragma once
// Standard input, output and error as the process was started with them. A descriptor among
// 0-2 that was closed would be taken by the next file or socket the process opens, and what is
// meant for standard output would go into that file or socket.
#include <streambuf>

namespace ostrel::sys {

// Which of the standard descriptors the process was started without.
struct ClosedStandardDescriptors {
  bool input = false;   // 0
  bool output = false;  // 1
  bool error = false;   // 2
};

// Notes which of descriptors 0-2 are closed and opens /dev/null in their place. Call it first
// thing, before anything opens a file.
ClosedStandardDescriptors reopenClosedStandardDescriptors() noexcept;

// A stream buffer for a standard output that was closed: it drops what it is given and
// remembers that something was meant for it.
class DroppingStreamBuffer : public std::streambuf {
 public:
  // Whether anything was written.
  bool used() const { return used_; }

 protected:
  int_type overflow(int_type c) override {
    used_ = true;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize count) override {
    used_ = used_ || count > 0;
    return count;
  }

 private:
  bool used_ = false;
};

}  // namespace ostrel::sys
