#include "frequencies/ini_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "frequencies/gbk.hpp"

namespace frequencies {
namespace {

constexpr size_t kMaxValue = 2047;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only ASCII letters have case here; UTF-8 bytes of other characters are all above 0x7F.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The name of a "[name]" line, or false.
bool SectionName(std::string_view text, std::string_view& name) {
  const std::string_view t = Trim(text);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyOf(std::string_view text, std::string_view& key, std::string_view& value) {
  const std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';') return false;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

// Cuts a UTF-8 text to at most n characters.
std::string FirstChars(std::string_view s, size_t n) {
  size_t chars = 0, i = 0;
  while (i < s.size() && chars < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++chars;
  }
  return std::string(s.substr(0, std::min(i, s.size())));
}

std::string WriteFailure(const std::string& fileName) {
  return "Unable to write to " + fileName;
}

}  // namespace

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {
  std::ifstream in(fileName_, std::ios::binary);
  if (!in) return;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  bool firstEnd = true;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.raw = data.substr(pos);
      pos = data.size();
    } else {
      size_t stop = nl;
      if (stop > pos && data[stop - 1] == '\r') --stop;
      line.raw = data.substr(pos, stop - pos);
      line.end = data.substr(stop, nl + 1 - stop);
      pos = nl + 1;
      if (firstEnd) newline_ = line.end, firstEnd = false;
    }
    line.text = GbkToUtf8(line.raw);
    lines_.push_back(std::move(line));
  }
}

int IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (SectionName(lines_[i].text, name) && SameName(name, section)) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::SectionEnd(int sectionLine) const {
  size_t i = static_cast<size_t>(sectionLine) + 1;
  std::string_view name;
  while (i < lines_.size() && !SectionName(lines_[i].text, name)) ++i;
  return static_cast<int>(i);
}

int IniFile::FindKey(int sectionLine, std::string_view key) const {
  const int end = SectionEnd(sectionLine);
  for (int i = sectionLine + 1; i < end; ++i) {
    std::string_view k, v;
    if (KeyOf(lines_[static_cast<size_t>(i)].text, k, v) && SameName(k, key)) return i;
  }
  return -1;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const int s = FindSection(section);
  const int k = s < 0 ? -1 : FindKey(s, key);
  if (k < 0) return std::string(defaultValue);
  std::string_view name, value;
  KeyOf(lines_[static_cast<size_t>(k)].text, name, value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return FirstChars(value, kMaxValue);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const auto make = [&](std::string text) {
    Line line;
    line.raw = Utf8ToGbk(text);
    line.text = GbkToUtf8(line.raw);
    line.end = newline_;
    return line;
  };
  const std::string entry = std::string(key) + "=" + std::string(value);
  // A last line without its end gets one before anything follows it.
  const auto closeLast = [&] {
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = newline_;
  };
  int s = FindSection(section);
  if (s < 0) {
    closeLast();
    lines_.push_back(make("[" + std::string(section) + "]"));
    lines_.push_back(make(entry));
    return;
  }
  const int k = FindKey(s, key);
  if (k >= 0) {
    Line& line = lines_[static_cast<size_t>(k)];
    const std::string end = line.end;  // a last line without its end stays without one
    line = make(entry);
    line.end = end;
    return;
  }
  // After the section's last non-blank line, so blank lines before the next section stay there.
  int at = SectionEnd(s);
  while (at > s + 1 && Trim(lines_[static_cast<size_t>(at - 1)].text).empty()) --at;
  if (at == static_cast<int>(lines_.size()))
    closeLast();
  else if (lines_[static_cast<size_t>(at - 1)].end.empty())
    lines_[static_cast<size_t>(at - 1)].end = newline_;
  lines_.insert(lines_.begin() + at, make(entry));
}

std::string IniFile::Content() const {
  std::string out;
  for (const Line& line : lines_) out += line.raw + line.end;
  return out;
}

void IniFile::UpdateFile() {
  // Follow a symbolic link, so the link stays and its target gets the new content.
  std::filesystem::path target(fileName_);
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(target, ec); ++hops) {
    const auto next = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A file that nobody may write is read-only for us too, also when we run as root.
  if (exists &&
      (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    throw IniWriteError(WriteFailure(fileName_));
  }
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw IniWriteError(WriteFailure(fileName_));
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const std::string content = Content();
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmpl.c_str());
    throw IniWriteError(WriteFailure(fileName_));
  }
}

}  // namespace frequencies
