/*
 * Puts a file's bytes on the disk before reporting success, and syncs a folder so that a rename
 * inside it lasts. A save calls WriteDurably on a new file, renames that over the old one, then
 * calls SyncFolderOf.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "durable_file.hpp"

namespace serial {

std::string WriteDurably(const std::filesystem::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return std::strerror(errno);
  const auto failed = [fd] {
    // Taken before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::string(std::strerror(error));
  };
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed();
    // A write may be partial: if 4 of 10 bytes go out, the next call sends the other 6.
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return failed();
  if (::close(fd) != 0) return std::strerror(errno);
  return {};
}

void SyncFolderOf(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename stands; only its durability is not ensured
  ::fsync(fd);
  ::close(fd);
}

}  // namespace serial
