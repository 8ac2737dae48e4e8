#include "holders_linux.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace serial {

namespace fs = std::filesystem;

std::string CommandOf(const std::string& procRoot, int pid) {
  std::ifstream in(fs::path(procRoot) / std::to_string(pid) / "comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "?" : name;
}

std::vector<PortDiagnosis::Holder> HoldersOf(const std::string& procRoot, const std::string& device,
                                             bool withMasters) {
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return {};
  std::vector<PortDiagnosis::Holder> users, masters;
  for (const fs::directory_entry& process : fs::directory_iterator(fs::path(procRoot), ec)) {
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
  if (withMasters) users.insert(users.end(), masters.begin(), masters.end());
  return users;
}

}  // namespace serial
