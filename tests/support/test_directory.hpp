#pragma once
// A folder of the running test's own, named after it, made empty at the start and removed at the
// end; open to every user, so a test that reruns as an ordinary user writes there too.
#include <filesystem>
#include <string>

class TestDirectory {
 public:
  explicit TestDirectory(const std::string& prefix);
  ~TestDirectory();
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};
