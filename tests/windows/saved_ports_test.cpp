// The saved network ports on Windows: written whole and on the disk through a new file renamed
// over the old one, read back as written (a Windows path in a TLS option too); a new file that
// cannot be made leaves the old file as it was.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "serial/ports.hpp"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path Folder(const char* name) {
  const fs::path dir = fs::temp_directory_path() /
                       (std::string(name) + std::to_string(::GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(SavedPorts, AreWrittenThroughANewFileAndReadBack) {
  const fs::path dir = Folder("radioset-saved-");
  const fs::path file = dir / "radioset.conf";
  std::ofstream(file) << "[General]\nlanguage=2\n";
  const std::string tls = "rfc2217+tls://rack-3:4001?ca=C:\\bench\\ca.pem";
  EXPECT_EQ(serial::WriteSavedPorts(file, {{40, "COM40", tls}, {41, "COM41", "tcp://[::1]:4002"}}),
            "");
  std::ostringstream warnings;
  EXPECT_EQ(serial::SavedPortOverrides(file, warnings),
            "COM40=" + tls + ",COM41=tcp://[::1]:4002");
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(Slurp(file).rfind("[General]\nlanguage=2\n", 0), 0u);
  EXPECT_FALSE(fs::exists(dir / "radioset.conf.new"));
  fs::remove_all(dir);
}

TEST(SavedPorts, ANewFileThatCannotBeMadeLeavesTheOldOne) {
  const fs::path dir = Folder("radioset-saved-refused-");
  const fs::path file = dir / "radioset.conf";
  const std::string old = "[NetworkPorts]\nCOM40=rfc2217://rack-3:4001\n";
  std::ofstream(file, std::ios::binary) << old;
  fs::create_directory(dir / "radioset.conf.new");  // where the new file would go
  const std::string why = serial::WriteSavedPorts(file, {{50, "COM50", "tcp://x:1"}});
  EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
  EXPECT_EQ(Slurp(file), old);
  fs::remove_all(dir);
}

}  // namespace
