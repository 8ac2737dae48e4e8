// The INI store's file system on POSIX: a read that never opens a FIFO or a device, and a save
// through a new file renamed over the old (or, in a folder that refuses new files, a rewrite).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "file_system.hpp"
#include "frequencies/ini_file.hpp"

namespace frequencies {
namespace {

using protocol::Said;

[[noreturn]] void WriteFailure(const std::string& fileName, Said reason) {
  throw IniWriteError(fileName, std::move(reason));
}

Said SystemReason() {
  return Said::Fact(std::strerror(errno));
}

bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

IniLoad ReadWhole(const std::string& fileName, std::uintmax_t limit, std::string& data) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0)
    return errno == ENOENT ? IniLoad::Missing : IniLoad::Unreadable;
  if (S_ISDIR(st.st_mode)) return IniLoad::Unreadable;
  if (!S_ISREG(st.st_mode)) return IniLoad::NotRegular;
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return IniLoad::TooLarge;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return IniLoad::Unreadable;
  IniLoad result = IniLoad::Read;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = IniLoad::NotRegular;
  } else {
    data.resize(static_cast<size_t>(st.st_size) + 1);  // one more byte shows a file that grew
    size_t got = 0;
    while (result == IniLoad::Read) {
      if (got == data.size()) {
        if (data.size() > limit) {
          result = IniLoad::TooLarge;
          break;
        }
        data.resize(std::min<std::uintmax_t>(data.size() * 2, limit + 1));
      }
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = IniLoad::Unreadable;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    data.resize(result == IniLoad::Read ? got : 0);
  }
  ::close(fd);
  return result;
}

IniFile::SaveTarget IniFile::Target() const {
  // Follow a symbolic link, so the link stays and its target gets the new content; a chain
  // that does not end (a loop) is refused, never replaced by a file.
  SaveTarget t;
  std::filesystem::path target(fileName_);
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(target, ec); ++hops) {
    const auto next = std::filesystem::read_symlink(target, ec);
    if (ec) {
      t.refusal = Said::Fact(ec.message());
      return t;
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  t.path = target.string();
  if (std::filesystem::is_symlink(target, ec)) {
    t.refusal = Said(Phrase::LinkLoop);
    return t;
  }
  struct stat st {};
  t.exists = ::stat(target.c_str(), &st) == 0;
  if (!t.exists && errno != ENOENT) t.refusal = SystemReason();
  t.mode = st.st_mode;
  // A file that nobody may write is read-only for us too, also when we run as root. A file that
  // could not be read whole would lose every line that was not read.
  if (t.exists && t.refusal.empty()) {
    if (!S_ISREG(st.st_mode))
      t.refusal = Said(Phrase::NotRegularFile);
    else if ((st.st_mode & 0222) == 0)
      t.refusal = Said(Phrase::ReadOnlyFile);
    else if (::access(target.c_str(), W_OK) != 0)
      t.refusal = SystemReason();
    else if (load_ != IniLoad::Read)
      t.refusal = Said(Phrase::NotReadWhole);
  }
  return t;
}

Said IniFile::SaveRefusal() const {
  const SaveTarget t = Target();
  if (!t.refusal.empty()) return t.refusal;
  std::filesystem::path dir = std::filesystem::path(t.path).parent_path();
  if (dir.empty()) dir = ".";
  // The folder takes a new file, or the file itself may be rewritten in place.
  if (::access(dir.c_str(), W_OK | X_OK) == 0) return {};
  Said why = SystemReason();
  return t.exists && ::access(t.path.c_str(), W_OK) == 0 ? Said() : why;
}

void IniFile::UpdateFile() {
  const SaveTarget t = Target();
  if (!t.refusal.empty()) WriteFailure(fileName_, t.refusal);
  const std::filesystem::path target(t.path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string hidden(1, '.');
  hidden.append(target.filename().string()).append(".XXXXXX");
  std::string tmpl = (dir / hidden).string();
  const std::string content = Content();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    if (!t.exists) WriteFailure(fileName_, SystemReason());
    // The folder refuses a new file but the file itself may be written: rewrite it in place. Its
    // whole content is in hand (it was read whole), but a failure part-way leaves it cut short.
    const int out = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat now {};
    bool ok = out >= 0 && ::fstat(out, &now) == 0 && S_ISREG(now.st_mode) &&
              ::ftruncate(out, 0) == 0 && WriteAll(out, content) && ::fsync(out) == 0;
    const Said why = SystemReason();
    if (out >= 0) ok = ::close(out) == 0 && ok;
    if (!ok) WriteFailure(fileName_, why);
    return;
  }
  mode_t mode = 0;
  if (t.exists) {
    mode = t.mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
  if (!ok) {
    const Said why = SystemReason();
    ::unlink(tmpl.c_str());
    WriteFailure(fileName_, why);
  }
}

void SetFileReplacer(FileReplacer) {}  // a POSIX save renames: nothing to replace

}  // namespace frequencies
