#pragma once
// An INI store with the behaviour the frequency table relies on: section and key names match
// without regard to case, the first of two equal keys wins, a write replaces a value in place or
// appends, every other line is kept byte for byte, and the text on disk is GBK.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace frequencies {

// What() is "Unable to write to <file name>".
class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  // Reads the file if it exists; a missing or unreadable file is an empty store.
  explicit IniFile(std::string fileName);

  // Value of the key (blanks around it and one pair of surrounding quotes removed, at most
  // 2047 characters), or the default when the section or key is missing. UTF-8 in and out.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // Writes the whole content to a temporary file beside the target and renames it over the
  // target, so a failed save leaves the old file exactly as it was. Throws IniWriteError.
  void UpdateFile();

  // The bytes that UpdateFile would write.
  std::string Content() const;

 private:
  struct Line {
    std::string raw;   // GBK bytes as they stand in the file, without the line end
    std::string text;  // the same line in UTF-8
    std::string end;   // "\r\n", "\n" or "" for a last line without one
  };
  int FindSection(std::string_view section) const;
  int SectionEnd(int sectionLine) const;
  int FindKey(int sectionLine, std::string_view key) const;

  std::string fileName_;
  std::vector<Line> lines_;
  std::string newline_ = "\r\n";
};

}  // namespace frequencies
