#pragma once
// An INI store with the behaviour the frequency table relies on: section and key names match
// without regard to case, the first of two equal keys wins, a write replaces a value in place or
// appends, every other line is kept byte for byte, and the text on disk is GBK. A line ends at
// CR, LF or CRLF, and keeps its own end.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frequencies/gbk.hpp"
#include "frequencies/phrases.hpp"
#include "protocol/said.hpp"

namespace frequencies {

// What() is "Unable to write to <file name>"; reason() says why ("Permission denied").
class IniWriteError : public std::runtime_error {
 public:
  IniWriteError(const std::string& fileName, protocol::Said reason)
      : std::runtime_error("Unable to write to " + fileName), said_(std::move(reason)) {}
  std::string reason() const { return said_.English(); }
  const protocol::Said& said() const { return said_; }

 private:
  protocol::Said said_;
};

// Puts a saved file (replacement) in place of an existing one (target), keeping the old one as
// backup: 0, or the system's error code (Windows: ReplaceFileW's). Empty: the system's own call.
// Tests make it fail with each code; the POSIX save renames and never calls it.
using FileReplacer = std::function<unsigned long(const std::filesystem::path& target,
                                                 const std::filesystem::path& replacement,
                                                 const std::filesystem::path& backup)>;
void SetFileReplacer(FileReplacer replacer);

// What the load found at the file name.
enum class IniLoad : uint8_t {
  Read,        // a regular file, read whole
  Missing,     // no such file: an empty store
  Unreadable,  // a file that cannot be read (permissions, a directory): an empty store
  NotRegular,  // a FIFO, socket or device: refused without waiting on it, an empty store
  TooLarge,    // over kMaxFileBytes: refused, an empty store
};

class IniFile {
 public:
  static constexpr std::uintmax_t kMaxFileBytes = 4u << 20;

  // Reads the file if it is a regular file of at most kMaxFileBytes; anything else is an empty
  // store, and LoadResult() says why. Never waits on a FIFO or a device.
  explicit IniFile(std::string fileName);
  IniLoad LoadResult() const { return load_; }

  // Value of the key (blanks around it and one pair of surrounding quotes removed, at most
  // 2047 characters), or the default when the section or key is missing. UTF-8 in and out.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  // Every key line of a section, in UTF-8, with its line number in the file (from 1), the
  // section's repeats too; and every repeat of that section's header, by line.
  struct KeyLine {
    std::string key;
    int line = 0;
  };
  std::vector<KeyLine> KeysIn(std::string_view section) const;
  std::vector<int> RepeatedHeaders(std::string_view section) const;
  // Every section header in file order (its name in UTF-8, its line), and the key lines that
  // stand before the first header, which belong to no section.
  std::vector<KeyLine> Headers() const;
  std::vector<KeyLine> KeysOutsideSections() const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // Forgets every line read, so the next writes make the file anew (the load's verdict stays: a
  // file that could not be read whole is still never replaced).
  void Clear();
  // Appends "; text" as the store's last line: a comment for a person, which no lookup reads.
  void AppendComment(std::string_view text);

  // Writes the whole content to a temporary file beside the target and renames it over the
  // target, so a failed save leaves the old file exactly as it was; where the folder refuses the
  // temporary file, rewrites the target in place. Never replaces an existing file that the load
  // could not read whole. Throws IniWriteError.
  void UpdateFile();
  // Why UpdateFile would fail now (nothing said when it would not), found without writing
  // anything: for a caller that must not spend time on what it cannot keep.
  protocol::Said SaveRefusal() const;

  // The bytes that UpdateFile would write.
  std::string Content() const;

 private:
  // Where a save goes (a link followed to its file), and why it may not, if it may not.
  struct SaveTarget {
    std::string path;
    bool exists = false;
    unsigned mode = 0;
    protocol::Said refusal;
  };
  SaveTarget Target() const;

  enum class End : uint8_t { None, Lf, Cr, CrLf };
  struct Line {
    std::string raw;  // GBK bytes as they stand in the file, without the line end
    End end = End::None;
  };
  // The lines from one "[name]" line to the next; the first section holds the lines before any
  // header. keys maps a folded key name to its first line.
  struct Section {
    std::vector<Line> lines;
    std::unordered_map<std::string, size_t> keys;
    std::string folded;  // the header's name, folded
    int firstLine = 1;   // the number of its first line in the file
  };

  void Parse(std::string_view data);
  void AddLine(Line line);
  const Section* FindSection(std::string_view section) const;
  Section* FindSection(std::string_view section) {
    return const_cast<Section*>(std::as_const(*this).FindSection(section));
  }
  Line* LastLine();
  Line MakeLine(std::string_view utf8);

  std::string fileName_;
  IniLoad load_ = IniLoad::Missing;
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> sectionIndex_;  // folded name -> first section
  End newline_ = End::CrLf;
  mutable GbkConverter gbk_;  // conversion state only
};

}  // namespace frequencies
