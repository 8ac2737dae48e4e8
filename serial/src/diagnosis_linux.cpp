#include "serial/diagnosis.hpp"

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

std::string CommandOf(const fs::path& procRoot, int pid) {
  std::ifstream in(procRoot / std::to_string(pid) / "comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "?" : name;
}

// The processes with a descriptor open on the device. Descriptors of processes that are not ours
// cannot be read by an ordinary user; those are passed over. A process that also holds a
// pseudo-terminal's master is the terminal's other end: it goes after those that use the device.
std::vector<PortDiagnosis::Holder> HoldersOf(const fs::path& procRoot, const std::string& device) {
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return {};
  std::vector<PortDiagnosis::Holder> users, masters;
  for (const fs::directory_entry& process : fs::directory_iterator(procRoot, ec)) {
    const std::string name = process.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    bool holds = false, master = false;
    std::error_code fdError;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      const fs::path link = fs::read_symlink(fd.path(), linkError);
      holds = holds || link == target;
      master = master || link == "/dev/ptmx" || link == "/dev/pts/ptmx";
    }
    if (!holds) continue;
    const int pid = std::stoi(name);
    (master ? masters : users).push_back({pid, CommandOf(procRoot, pid)});
  }
  users.insert(users.end(), masters.begin(), masters.end());
  return users;
}

}  // namespace

PortDiagnosis Diagnose(const CommError& error, const std::string& procRoot) {
  PortDiagnosis d;
  d.device = error.device();
  const int err = error.systemError();
  d.failure = error.failure();
  // A network open's own words name what happened ("did not finish the TLS handshake in time");
  // the errno behind them says less ("Connection timed out").
  const bool named = d.failure != NetworkFailure::None && !error.reason().empty();
  d.reason = err != 0 && !named ? std::strerror(err) : error.reason();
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
  }
  return d;
}

}  // namespace serial
