#pragma once
// One gzip member (RFC 1952) written to a file descriptor: a fixed 10-byte header (no name, no
// time, OS "unknown"), a deflate body at level 6 and the CRC-32/length trailer.
//
// The input is cut into chunks that are compressed independently, each primed with the
// previous 32 KiB of input as dictionary and ended with a sync flush, so that several threads
// can compress at once while the output stays one ordinary member. The bytes written do not
// depend on the number of threads.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <string>

namespace ostrel::publication {

class GzipWriter {
 public:
  // Writes to `fd` (not owned) with up to `threads` compressing threads (1 = on the caller's
  // thread). `chunkSize` is the uncompressed size of one chunk.
  GzipWriter(int fd, unsigned threads, size_t chunkSize = 1 << 20);
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  // Adds uncompressed bytes. Throws Error when writing to the file fails.
  void write(const char* data, size_t size);
  // Compresses what is left and writes the trailer; throws Error on failure. Idempotent.
  void finish();
  // Total uncompressed bytes written so far.
  uint64_t inputSize() const { return inputSize_; }

 private:
  struct Chunk {
    std::string compressed;
    uint32_t crc = 0;
    size_t size = 0;
  };
  void submit(bool last);
  void collectOldest();
  void writeOut(const std::string& bytes);

  int fd_;
  unsigned threads_;
  size_t chunkSize_;
  std::string pending_;
  std::string dictionary_;
  std::deque<std::future<Chunk>> inFlight_;
  uint32_t crc_ = 0;
  uint64_t inputSize_ = 0;
  bool headerWritten_ = false;
  bool finished_ = false;
};

// Number of compressing threads worth using on this machine (at least 1, at most 4).
unsigned defaultCompressionThreads();

}  // namespace ostrel::publication
