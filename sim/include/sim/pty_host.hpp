#pragma once
// The simulated radio on a pseudo-terminal (POSIX: pty_host.cpp, descriptor_stream.cpp).
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "sim/server.hpp"

namespace sim {

// A non-blocking descriptor's stream (a pty master).
std::unique_ptr<Stream> DescriptorStream(int fd);

// A pseudo-terminal whose slave end is the radio's port. The host keeps a slave descriptor of
// its own, so the master never sees a hang-up when the program closes the port.
// The link path names a file that is not ours to replace, or cannot be made.
class LinkRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PtyHost {
 public:
  // linkPath, when given, becomes a symbolic link to the slave: a new path, or a link into
  // /dev/pts that an earlier run left (anything else throws LinkRefused). It is removed at the
  // end only while it is still the link made here.
  explicit PtyHost(std::string linkPath = {});
  ~PtyHost();
  PtyHost(const PtyHost&) = delete;
  PtyHost& operator=(const PtyHost&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  // The rate and stop bits that the program set on its end (all a pty keeps).
  std::optional<LineConfig> ProgramLine() const;
  // Closes the master: the program's end sees a hang-up.
  void PullPlug();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string linkPath_;
};

}  // namespace sim
