/*
 * Implements an archive stream directly on POSIX calls; its whole state is one descriptor and the
 * path it was opened with. Open sets both, and reads, writes and seeks then share the position the
 * kernel keeps for that descriptor. Errors reported on an open file go through Fail, which throws
 * the errno value together with the stored path. Mapping does not use that position, but needs an
 * open file that is not empty.
 */
#include "archive/DescriptorFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/ZipError.h"
#include "foundation/FileSystem.h"

namespace lumvel {

DescriptorFile::~DescriptorFile() {
  if (descriptor_ != -1) ::close(descriptor_);
}

void DescriptorFile::Fail(int error) const { ThrowZipError(error, path_); }

bool DescriptorFile::Open(const wchar_t* path, unsigned mode, bool throwOnError) {
  if (IsOpen()) Close();
  // A null path is treated like an empty one and ends as ENOENT without a call to open.
  std::wstring widePath = path ? path : L"";
  int flags = O_CLOEXEC;
  const unsigned access = mode & (kStreamRead | kStreamWrite);
  if (access == (kStreamRead | kStreamWrite)) {
    flags |= O_RDWR;
  } else if (access == kStreamWrite) {
    flags |= O_WRONLY;
  } else {
    // Also taken when neither access flag is given.
    flags |= O_RDONLY;
  }
  if (mode & kStreamCreate) flags |= O_CREAT;
  // Read-write opens are truncated too, so changing an existing file in place needs
  // kStreamNoTruncate.
  if (!(mode & kStreamNoTruncate) && (mode & kStreamWrite)) flags |= O_TRUNC;
  int fd = -1;
  if (!widePath.empty()) {
    do {
      fd = ::open(PathToNative(widePath).c_str(), flags, 0666);
    } while (fd == -1 && errno == EINTR);
  } else {
    errno = ENOENT;
  }
  if (fd == -1) {
    // Fail would name path_, which is set only once the open has succeeded, so the new path is
    // passed directly.
    if (throwOnError) ThrowZipError(errno, widePath);
    return false;
  }
  // A folder opens read-only on Linux but is no archive file.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    if (throwOnError) ThrowZipError(EISDIR, widePath);
    return false;
  }
  descriptor_ = fd;
  path_ = widePath;
  return true;
}

void DescriptorFile::Close() {
  if (descriptor_ == -1) return;
  // Linux releases the descriptor even when close fails; closing it again
  // could close a file that another thread opened meanwhile.
  const int fd = descriptor_;
  descriptor_ = -1;
  // EINTR counts as closed. The path is cleared only afterwards because Fail still needs it.
  if (::close(fd) != 0 && errno != EINTR) Fail(errno);
  path_.clear();
}

void DescriptorFile::Flush() {
  if (descriptor_ == -1) Fail(EBADF);
  // EINVAL means a kind of descriptor that cannot be synced, such as a pipe, and is not an error
  // here.
  if (::fsync(descriptor_) != 0 && errno != EINVAL) Fail(errno);
}

uint64_t DescriptorFile::Tell() {
  off_t pos = ::lseek(descriptor_, 0, SEEK_CUR);
  if (pos == -1) Fail(errno);
  return static_cast<uint64_t>(pos);
}

uint64_t DescriptorFile::Seek(int64_t offset, int origin) {
  // An origin other than current or end counts from the start of the file.
  int whence = origin == kSeekCurrent ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : SEEK_SET;
  off_t pos = ::lseek(descriptor_, static_cast<off_t>(offset), whence);
  if (pos == -1) Fail(errno);
  return static_cast<uint64_t>(pos);
}

uint64_t DescriptorFile::Size() {
  if (descriptor_ == -1) Fail(EBADF);
  struct stat info;
  if (::fstat(descriptor_, &info) != 0) Fail(errno);
  return static_cast<uint64_t>(info.st_size);
}

void DescriptorFile::Resize(uint64_t length) {
  [[maybe_unused]] int ignored = ::ftruncate(descriptor_, static_cast<off_t>(length));
}

uint32_t DescriptorFile::Read(void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    // A read may return less than asked, so each pass goes on where the last one stopped: with
    // count 10 and a first result of 4, the next call asks for 6 bytes at out + 4.
    ssize_t n = ::read(descriptor_, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

void DescriptorFile::Write(const void* buffer, uint32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(descriptor_, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    // Without progress the loop would never end, so a zero result becomes an I/O error.
    if (n == 0) Fail(EIO);
    done += static_cast<uint32_t>(n);
  }
}

bool DescriptorFile::MapFile(void*& data, uint64_t& size) {
  if (descriptor_ == -1) Fail(EBADF);
  size = Size();
  // mmap rejects a length of zero. The caller then sees size 0 and an unchanged data pointer.
  if (size == 0) return false;
  // MAP_SHARED carries changes in memory through to the file. Together with PROT_WRITE it needs a
  // descriptor opened read-write, so a file opened read-only gives false.
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
  if (p == MAP_FAILED) return false;
  data = p;
  return true;
}

void DescriptorFile::UnmapFile(void* data, uint64_t size) {
  if (data) ::munmap(data, size);
}

}  // namespace lumvel
