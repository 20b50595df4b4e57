/*
 * Compresses a byte stream into one gzip member with parallel workers. write buffers input in
 * pending_ until a chunk is full. submit copies the dictionary, hands the chunk to a job (inline
 * or std::async) and queues its future in inFlight_. collectOldest takes futures in submission
 * order, writes their bytes and folds their CRCs into crc_. finish sends the last chunk with
 * Z_FINISH, drains the queue and writes the trailer, so it must come last for the stream to be
 * complete.
 */
#include "publication/gzip_writer.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "error.hpp"
#include "sys/write_all.hpp"

namespace ostrel::publication {
namespace {

constexpr int kLevel = 6;
constexpr size_t kWindow = 32 * 1024;
constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};

struct Deflater {
  z_stream stream{};
  Deflater() {
    // Window bits of -15 select raw deflate with no zlib header or checksum, because the gzip
    // header and trailer are written by hand here.
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw Error("could not start compression");
    }
  }
  ~Deflater() { deflateEnd(&stream); }
};

// Raw deflate of one chunk: sync-flushed (byte aligned, block not final) unless it is the last.
std::string deflateChunk(const std::string& input, const std::string& dictionary, bool last) {
  Deflater deflater;
  z_stream& zs = deflater.stream;
  if (!dictionary.empty()) {
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
  }
  std::string out(deflateBound(&zs, static_cast<uLong>(input.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs.avail_in = static_cast<uInt>(input.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  // A chunk that is not the last counts as complete only when all its input was consumed and
  // output room was left, so the sync flush was fully emitted.
  bool complete = last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0);
  if (!complete) throw Error("compression failed");
  out.resize(zs.total_out);
  return out;
}

void putLittleEndian(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

unsigned defaultCompressionThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

GzipWriter::GzipWriter(int fd, unsigned threads, size_t chunkSize)
    : fd_(fd), threads_(std::max(threads, 1u)), chunkSize_(std::max(chunkSize, kWindow)) {
  crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
}

GzipWriter::~GzipWriter() {
  // Unfinished chunks are still running on other threads; wait for them, discard results.
  for (auto& future : inFlight_) future.wait();
}

void GzipWriter::writeOut(const std::string& bytes) {
  if (int error = sys::writeAll(fd_, bytes); error != 0) {
    throw Error(std::string("write error: ") + std::strerror(error));
  }
}

void GzipWriter::write(const char* data, size_t size) {
  if (finished_) throw Error("write after the end of the compressed stream");
  inputSize_ += size;
  while (size > 0) {
    size_t take = std::min(size, chunkSize_ - pending_.size());
    pending_.append(data, take);
    data += take;
    size -= take;
    if (pending_.size() == chunkSize_) submit(false);
  }
}

void GzipWriter::submit(bool last) {
  if (!headerWritten_) {
    writeOut(std::string(reinterpret_cast<const char*>(kHeader), sizeof kHeader));
    headerWritten_ = true;
  }
  std::string input = std::move(pending_);
  pending_.clear();
  // A whole chunk's room only once a chunk was full: a small archive takes what it needs.
  if (!last) pending_.reserve(chunkSize_);
  // The job receives the dictionary as it stood before this chunk, because dictionary_ is advanced
  // just below for the chunk that follows.
  std::string dictionary = dictionary_;
  size_t keep = std::min(input.size(), kWindow);
  // The next chunk's dictionary is the last 32 KiB of input so far.
  dictionary_.append(input, input.size() - keep, keep);
  if (dictionary_.size() > kWindow) dictionary_.erase(0, dictionary_.size() - kWindow);
  auto job = [input = std::move(input), dictionary = std::move(dictionary), last]() {
    Chunk chunk;
    chunk.size = input.size();
    chunk.crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
    chunk.compressed = deflateChunk(input, dictionary, last);
    return chunk;
  };
  if (threads_ == 1) {
    std::promise<Chunk> done;
    try {
      done.set_value(job());
    } catch (...) {
      done.set_exception(std::current_exception());
    }
    inFlight_.push_back(done.get_future());
  } else {
    inFlight_.push_back(std::async(std::launch::async, std::move(job)));
  }
  while (inFlight_.size() > threads_) collectOldest();
}

void GzipWriter::collectOldest() {
  std::future<Chunk> future = std::move(inFlight_.front());
  inFlight_.pop_front();
  Chunk chunk = future.get();
  writeOut(chunk.compressed);
  // crc32_combine joins the running CRC with this chunk's CRC, given the chunk's length, so CRCs
  // computed in parallel yield the CRC of the whole input.
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, chunk.crc, static_cast<z_off_t>(chunk.size)));
}

void GzipWriter::finish() {
  if (finished_) return;
  finished_ = true;
  // Even with nothing pending, an empty last chunk is compressed so that the deflate stream gets
  // its final block.
  submit(true);
  while (!inFlight_.empty()) collectOldest();
  std::string trailer;
  putLittleEndian(trailer, crc_);
  // The length field holds the input size modulo 2^32; for example, 5 GiB of input records 1 GiB.
  putLittleEndian(trailer, static_cast<uint32_t>(inputSize_ & 0xffffffffu));
  writeOut(trailer);
}

}  // namespace ostrel::publication
