// A save that ReplaceFileW fails, with each of its failure codes: the file keeps its earlier
// content under its own name, the new content is kept beside it and named, nothing is lost.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frequencies/ini_file.hpp"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReplaceFailure, EachCodeKeepsTheFileAndTheNewContent) {
  const fs::path dir = fs::temp_directory_path() / "radioset-replace";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "t.ini";
  const struct {
    unsigned long code;
    bool movesOldAway;  // what the system does before it fails with this code
  } cases[] = {
      {ERROR_UNABLE_TO_REMOVE_REPLACED, false},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT, false},   // with a backup name: both keep their names
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true},  // the old file already under the backup name
      {ERROR_ACCESS_DENIED, false},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary) << "[a]\r\nk=old\r\n";
    frequencies::IniFile ini(file.string());
    ini.WriteString("a", "k", "new");
    frequencies::SetFileReplacer(
        [&](const fs::path& target, const fs::path&, const fs::path& backup) -> unsigned long {
          if (c.movesOldAway) ::MoveFileW(target.c_str(), backup.c_str());
          return c.code;
        });
    try {
      ini.UpdateFile();
      ADD_FAILURE() << c.code << ": saved";
    } catch (const frequencies::IniWriteError& e) {
      EXPECT_EQ(Slurp(file), "[a]\r\nk=old\r\n") << c.code;
      const std::string said = "the new content is kept in ";
      const size_t at = e.reason().find(said);
      ASSERT_NE(at, std::string::npos) << e.reason();
      const std::string kept =
          e.reason().substr(at + said.size(), e.reason().find(',', at) - at - said.size());
      EXPECT_EQ(Slurp(kept), "[a]\r\nk=new\r\n") << e.reason();
    }
  }
  // The system's own replace: the new content in place, no backup left behind.
  frequencies::SetFileReplacer({});
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path() != file) fs::remove(entry.path());
  frequencies::IniFile ini(file.string());
  ini.WriteString("a", "k", "new");
  ini.UpdateFile();
  EXPECT_EQ(Slurp(file), "[a]\r\nk=new\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
