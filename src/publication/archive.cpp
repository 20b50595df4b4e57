#include "publication/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "error.hpp"
#include "publication/contained_path.hpp"
#include "publication/owner_names.hpp"
#include "publication/tar_header.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"

namespace ostrel::publication {
namespace {

constexpr size_t kReadBuffer = 256 * 1024;

TarFileInfo describe(const std::string& name, const struct stat& st, OwnerNames& owners) {
  TarFileInfo info;
  info.name = name;
  info.mode = st.st_mode & 07777;
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  info.size = st.st_size;
  info.mtime = roundToSecond(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  info.uname = owners.user(st.st_uid);
  info.gname = owners.group(st.st_gid);
  return info;
}

ssize_t readSome(int fd, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Copies exactly `size` bytes of the open file and fails when it holds more or fewer.
void copyContent(int fd, const std::string& fullPath, int64_t size, GzipWriter& out) {
  static thread_local std::string buffer(kReadBuffer, '\0');
  int64_t left = size;
  while (left > 0) {
    ssize_t n =
        readSome(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(left, kReadBuffer)));
    if (n < 0) throw sys::pathError("read", fullPath, errno);
    if (n == 0) throw Error(fullPath + " got shorter while it was being packed");
    out.write(buffer.data(), static_cast<size_t>(n));
    left -= n;
  }
  ssize_t extra = readSome(fd, buffer.data(), 1);
  if (extra < 0) throw sys::pathError("read", fullPath, errno);
  if (extra > 0) throw Error(fullPath + " got longer while it was being packed");
  size_t padding = static_cast<size_t>(size % static_cast<int64_t>(kTarBlockSize));
  if (padding != 0)
    out.write(std::string(kTarBlockSize - padding, '\0').data(), kTarBlockSize - padding);
}

// The app folder the files are read from, opened when the first file is read.
class AppFolder {
 public:
  explicit AppFolder(const std::string& appDir)
      : appDir_(appDir), realPath_(realFolderPath(appDir)) {}

  const std::string& realPath() const { return realPath_; }

  int fd() {
    if (!fd_) {
      fd_.reset(::open(realPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!fd_) throw sys::pathError("open", appDir_, errno);
    }
    return fd_.get();
  }

 private:
  std::string appDir_;
  std::string realPath_;
  sys::UniqueFd fd_;
};

// Packs one file; returns what went in, or nothing when `name` is not a regular file.
std::optional<PackedFile> packFile(const std::string& appDir, AppFolder& folder,
                                   const std::string& name, OwnerNames& owners, GzipWriter& out) {
  std::string fullPath = appDir + "/" + name;
  // Links are read only where they lead inside the app folder.
  ResolvedPath resolved = resolveInAppFolder(folder.realPath(), name);
  if (resolved.path.empty()) throw sys::pathError("stat", fullPath, resolved.resolveError);
  // This look tells a skipped entry from a refused one; nothing is read through the path.
  struct stat st {};
  if (::stat(resolved.path.c_str(), &st) != 0) throw sys::pathError("stat", fullPath, errno);
  if (!S_ISREG(st.st_mode)) return std::nullopt;  // nothing is read, wherever it lies
  if (!resolved.refusal.empty()) throw Error(resolved.refusal);
  // The file is opened beneath the app folder's descriptor without following any link, and its
  // type, size and mode are those of what was opened: a folder swapped for a link, or a file for
  // a FIFO, since the checks above cannot lead the packer out of the app folder or hang it.
  std::optional<OpenedFile> file = openRegularFileInside(folder.fd(), resolved.inside, fullPath);
  if (!file) return std::nullopt;
  const int64_t size = file->status.st_size;
  std::string header = tarHeaderBytes(describe(name, file->status, owners));
  out.write(header.data(), header.size());
  copyContent(file->fd.get(), fullPath, size, out);
  return PackedFile{name, size};
}

// Runs `step`, keeping its error only when no earlier one was kept.
template <typename Step>
void keepFirstError(std::optional<Error>& first, Step step) {
  try {
    step();
  } catch (const Error& error) {
    if (!first) first = error;
  }
}

}  // namespace

std::vector<PackedFile> tarFiles(const std::string& appDir, const std::vector<std::string>& paths,
                                 const std::string& archivePath, unsigned threads) {
  sys::UniqueFd archive(
      ::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!archive) throw sys::pathError("open", archivePath, errno);
  std::optional<Error> first;
  std::vector<PackedFile> packed;
  {
    GzipWriter out(archive.get(), threads);
    OwnerNames owners;
    AppFolder folder(appDir);
    keepFirstError(first, [&] {
      for (const std::string& name : paths) {
        if (auto file = packFile(appDir, folder, name, owners, out)) {
          packed.push_back(std::move(*file));
        }
      }
    });
    keepFirstError(first, [&] {
      std::string end(2 * kTarBlockSize, '\0');
      out.write(end.data(), end.size());
    });
    keepFirstError(first, [&] { out.finish(); });
  }
  if (archive.close() != 0 && !first) first = sys::pathError("close", archivePath, errno);
  if (first) throw *first;
  return packed;
}

}  // namespace ostrel::publication
