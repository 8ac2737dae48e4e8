#include "serial/diagnosis.hpp"

#include "holders_linux.hpp"
#include "tty_linux.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace serial {
namespace {

namespace fs = std::filesystem;

// Whom to ask for a device the user may not open: its group, when joining it would help (a
// character device that the group may read and write, and not root's group); else its owner.
void PermissionOf(const std::string& device, PortDiagnosis& d) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return;
  const bool groupMayUse =
      S_ISCHR(st.st_mode) && (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (groupMayUse && st.st_gid != 0) {
    const group* g = ::getgrgid(st.st_gid);
    d.group = g ? g->gr_name : std::to_string(st.st_gid);
    return;
  }
  d.ownerOnly = true;
  const passwd* p = ::getpwuid(st.st_uid);
  d.owner = p ? p->pw_name : std::to_string(st.st_uid);
}

}  // namespace

PortDiagnosis Diagnose(const CommError& error, const std::string& procRoot) {
  PortDiagnosis d;
  d.device = error.device();
  const int err = error.systemError();
  d.failure = error.failure();
  // A network open's own words name what happened ("did not finish the TLS handshake in time");
  // the errno behind them says less ("Connection timed out").
  const bool named = d.failure != NetworkFailure::None && !error.said().empty();
  d.said = err != 0 && !named ? Said::Fact(std::strerror(err)) : error.said();
  if (d.device.empty()) return d;
  if (err == ENOENT || err == ENODEV || err == ENXIO) {
    d.gone = true;
  } else if (err == EACCES || err == EPERM) {
    PermissionOf(d.device, d);
  } else if (err == EBUSY) {
    // A UUCP lock names its process; otherwise look for open descriptors.
    if (error.holderPid() > 0)
      d.holders = {{error.holderPid(), CommandOf(procRoot, error.holderPid())}};
    else
      d.holders = HoldersOf(procRoot, d.device);
    // The open's own refusal of a reader says how to insist.
    if (error.said().Is(Phrase::HeldByReader))
      d.insist = std::string(kOpenHeldPortsVariable) + "=1";
  }
  return d;
}

}  // namespace serial
