#include "serial/diagnosis.hpp"

#include <grp.h>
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

std::string GroupOf(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return {};
  const group* g = ::getgrgid(st.st_gid);
  return g ? g->gr_name : std::to_string(st.st_gid);
}

std::string CommandOf(const fs::path& procRoot, int pid) {
  std::ifstream in(procRoot / std::to_string(pid) / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The first process with a descriptor open on the device. Descriptors of processes that are
// not ours cannot be read by an ordinary user; those are passed over.
int HolderOf(const fs::path& procRoot, const std::string& device) {
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return 0;
  for (const fs::directory_entry& process : fs::directory_iterator(procRoot, ec)) {
    const std::string name = process.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdError;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) == target) return std::stoi(name);
    }
  }
  return 0;
}

}  // namespace

PortDiagnosis Diagnose(const CommError& error, const std::string& procRoot) {
  PortDiagnosis d;
  d.device = error.device();
  const int err = error.systemError();
  d.reason = err != 0 ? std::strerror(err) : error.detail();
  if (err == 0 && !d.device.empty() && d.reason.rfind(d.device, 0) == 0) {
    d.reason.erase(0, d.device.size());  // the detail names the device first
    if (d.reason.rfind(": ", 0) == 0) d.reason.erase(0, 2);
  }
  if (d.device.empty()) return d;
  if (err == ENOENT || err == ENODEV || err == ENXIO) {
    d.gone = true;
  } else if (err == EACCES || err == EPERM) {
    d.group = GroupOf(d.device);
  } else if (err == EBUSY) {
    // A UUCP lock names its process; otherwise look for an open descriptor.
    d.holderPid = error.holderPid() > 0 ? error.holderPid() : HolderOf(procRoot, d.device);
    if (d.holderPid > 0) d.holderName = CommandOf(procRoot, d.holderPid);
  }
  return d;
}

}  // namespace serial
