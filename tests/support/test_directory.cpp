/*
 * Names a folder by prefix, process id and running test, so test programs running side by side
 * keep apart.
 */
#include "test_directory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

TestDirectory::TestDirectory(const std::string& prefix)
    : path_(fs::temp_directory_path() /
            (prefix + "-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
  fs::remove_all(path_);
  fs::create_directories(path_);
  fs::permissions(path_, fs::perms::all);
}

TestDirectory::~TestDirectory() {
  std::error_code ignored;
  // The error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}
