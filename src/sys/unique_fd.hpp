#pragma once
// A file descriptor with exactly one owner: closed when the owner goes away, handed on only by
// moving.

namespace ostrel::sys {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes ownership of `fd`; a negative value means no descriptor.
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // Closes the descriptor held, leaving errno as it was.
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  // True when a descriptor is held.
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing; returns the descriptor (or -1).
  int release() noexcept;
  // Closes the descriptor held (leaving errno as it was) and takes `fd` instead.
  void reset(int fd = -1) noexcept;
  // Closes now and returns close()'s result, with errno set on failure. Linux releases the
  // descriptor even when close() reports an error, so nothing is held afterwards either way.
  int close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace ostrel::sys
