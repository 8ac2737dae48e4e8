// The TLS files on Linux: opened with O_NONBLOCK (a FIFO's open would wait for a writer), taken
// only when fstat says a regular file of at most the size allowed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tls_file.hpp"

namespace serial::tls {

TlsFile ReadTlsFile(const std::string& path, Phrase what, size_t most) {
  TlsFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    file.problem = TlsFileUnreadable(what, path, std::strerror(errno));
    return file;
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  file.problem =
      TlsFileRefusal(what, path, regular, static_cast<unsigned long long>(st.st_size), most);
  if (file.problem.empty()) {
    file.bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < file.bytes.size()) {
      const ssize_t n = ::read(fd, file.bytes.data() + done, file.bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        file.problem = TlsFileUnreadable(what, path, std::strerror(errno));
        break;
      }
      if (n == 0) break;  // shortened while read: what is there
      done += static_cast<size_t>(n);
    }
    if (!file.problem.empty()) Wipe(file.bytes);
    file.bytes.resize(done);
  }
  ::close(fd);
  return file;
}

}  // namespace serial::tls
