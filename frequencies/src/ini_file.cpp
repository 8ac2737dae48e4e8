/*
 * Keeps an INI file as sections of raw GBK lines, with hash indexes over them for lookups. Parse
 * splits the bytes into lines and AddLine files and indexes each; a lookup folds the name, finds
 * the line's index and splits the raw line again, so no value is held apart from its line. Writes
 * change lines and must keep the indexes in step, and Content joins the lines back into bytes.
 * sections_ is never left empty, because its first element holds the lines before any header and
 * the code calls front() and back() without asking.
 */
#include "frequencies/ini_file.hpp"

#include "file_system.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace frequencies {
namespace {

constexpr size_t kMaxValue = 2047;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The text is GBK: a byte from 0x81 on leads a two-byte character whose second byte may look
// like ASCII ("]", a letter), so it is never read as one.
size_t FindAscii(std::string_view s, char c) {
  // In the bytes 5B 81 5D 5D the search for "]" gives 3, not 2: the 5D after 81 belongs to that
  // character.
  for (size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x81) {
      ++i;
    } else if (s[i] == c) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The name as lookups compare it: ASCII letters in lower case, other characters as they are.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    // The second byte can lie in the range of A to Z; changing it would make another character and
    // let two different names match.
    if (c >= 0x81)
      ++i;
    else if (c >= 'A' && c <= 'Z')
      out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The name of a "[name]" line, or false.
bool SectionName(std::string_view raw, std::string_view& name) {
  const std::string_view t = Trim(raw);
  // Text after the bracket is ignored, so "[TX] note" names TX, and "[]" is a header with an empty
  // name.
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = FindAscii(t, ']');
  if (close == std::string_view::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// Splits at the first "=", so "a = b=c" gives the key "a" and the value "b=c". Both results are
// views into raw and last no longer than it does.
bool KeyOf(std::string_view raw, std::string_view& key, std::string_view& value) {
  const std::string_view t = Trim(raw);
  if (t.empty() || t.front() == ';') return false;
  const size_t eq = t.find('=');  // "=" is never the second byte of a GBK character
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

// Cuts a UTF-8 text to at most n characters.
std::string FirstChars(std::string_view s, size_t n) {
  size_t chars = 0, i = 0;
  while (i < s.size() && chars < n) {
    // The lead byte gives the length of the character, so the cut falls between characters;
    // std::min below covers a last one whose bytes run out.
    const auto c = static_cast<unsigned char>(s[i]);
    i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++chars;
  }
  return std::string(s.substr(0, std::min(i, s.size())));
}

std::string_view EndBytes(uint8_t end) {
  // In the order of IniFile::End, whose value is the index. That type is private to the class, so
  // the caller passes it as a number.
  static constexpr std::string_view kEnds[] = {"", "\n", "\r", "\r\n"};
  return kEnds[end];
}

}  // namespace

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {
  // It gets no entry in sectionIndex_, so lookups cannot reach its keys. It must exist before
  // Parse, as AddLine appends to the last section.
  sections_.emplace_back();  // the lines before the first header
  std::string data;
  load_ = ReadWhole(fileName_, kMaxFileBytes, data);
  if (load_ == IniLoad::Read) Parse(data);
}

void IniFile::Parse(std::string_view data) {
  bool firstEnd = true;
  size_t pos = 0;
  // Data that ends with a line end yields no extra empty line, and a last line without one keeps
  // End::None, so Content can give back the same bytes.
  while (pos < data.size()) {
    size_t stop = pos;
    while (stop < data.size() && data[stop] != '\r' && data[stop] != '\n') ++stop;
    Line line;
    line.raw.assign(data.substr(pos, stop - pos));
    pos = stop;
    if (pos < data.size()) {
      // CRLF is tested first; taken as two ends it would add an empty line and shift the later
      // line numbers.
      if (data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n') {
        line.end = End::CrLf, pos += 2;
      } else {
        line.end = data[pos] == '\r' ? End::Cr : End::Lf, ++pos;
      }
      // The first end found becomes the style of the lines added later; without one, CRLF stays.
      if (firstEnd) newline_ = line.end, firstEnd = false;
    }
    AddLine(std::move(line));
  }
}

void IniFile::AddLine(Line line) {
  std::string_view name, value;
  if (SectionName(line.raw, name)) {
    const int number = sections_.back().firstLine + static_cast<int>(sections_.back().lines.size());
    sectionIndex_.emplace(Folded(name), sections_.size());  // the first of equal names wins
    sections_.emplace_back();
    sections_.back().folded = Folded(name);
    sections_.back().firstLine = number;
  } else if (KeyOf(line.raw, name, value)) {
    Section& s = sections_.back();
    // The size is the index the line gets below; emplace leaves an earlier equal key in place.
    s.keys.emplace(Folded(name), s.lines.size());
  }
  // For a header, back() is already the new section, so the header stands at index 0 of its own
  // lines.
  sections_.back().lines.push_back(std::move(line));
}

std::vector<IniFile::KeyLine> IniFile::KeysIn(std::string_view section) const {
  std::vector<KeyLine> keys;
  const std::string folded = Folded(gbk_.FromUtf8(section));
  for (const Section& s : sections_) {
    // The first section is left out by address: its folded name is empty and would match a search
    // for "".
    if (&s == &sections_.front() || s.folded != folded) continue;
    for (size_t i = 0; i < s.lines.size(); ++i) {
      std::string_view name, value;
      if (KeyOf(s.lines[i].raw, name, value))
        keys.push_back({gbk_.ToUtf8(name), s.firstLine + static_cast<int>(i)});
    }
  }
  return keys;
}

std::vector<int> IniFile::RepeatedHeaders(std::string_view section) const {
  std::vector<int> lines;
  const std::string folded = Folded(gbk_.FromUtf8(section));
  bool seen = false;
  for (const Section& s : sections_) {
    if (&s == &sections_.front() || s.folded != folded) continue;
    if (seen) lines.push_back(s.firstLine);
    seen = true;
  }
  return lines;
}

std::vector<IniFile::KeyLine> IniFile::Headers() const {
  std::vector<KeyLine> headers;
  for (const Section& s : sections_) {
    std::string_view name;
    // The address test comes first because the top section may have no lines, whereas each later
    // one starts with its header.
    if (&s != &sections_.front() && SectionName(s.lines.front().raw, name))
      headers.push_back({gbk_.ToUtf8(name), s.firstLine});
  }
  return headers;
}

std::vector<IniFile::KeyLine> IniFile::KeysOutsideSections() const {
  std::vector<KeyLine> keys;
  const Section& top = sections_.front();
  for (size_t i = 0; i < top.lines.size(); ++i) {
    std::string_view name, value;
    if (KeyOf(top.lines[i].raw, name, value))
      keys.push_back({gbk_.ToUtf8(name), top.firstLine + static_cast<int>(i)});
  }
  return keys;
}

void IniFile::Clear() {
  sections_.clear();
  sectionIndex_.clear();
  // Restores the section for lines before any header. newline_ is kept, so the new lines end as
  // those of the file read did.
  sections_.emplace_back();
}

void IniFile::AppendComment(std::string_view text) {
  // Without an end on the last line, the comment would run on in that same line.
  if (Line* last = LastLine(); last && last->end == End::None) last->end = newline_;
  std::string comment("; ");
  comment.append(text);
  sections_.back().lines.push_back(MakeLine(comment));
}

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
  const auto it = sectionIndex_.find(Folded(gbk_.FromUtf8(section)));
  // The pointer goes stale once sections_ grows or is cleared, so it must not be kept across a
  // write that adds a section.
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniFile::Line* IniFile::LastLine() {
  for (auto s = sections_.rbegin(); s != sections_.rend(); ++s) {
    if (!s->lines.empty()) return &s->lines.back();
  }
  return nullptr;
}

IniFile::Line IniFile::MakeLine(std::string_view utf8) {
  Line line;
  line.raw = gbk_.FromUtf8(utf8);
  line.end = newline_;
  return line;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return std::string(defaultValue);
  const auto k = s->keys.find(Folded(gbk_.FromUtf8(key)));
  if (k == s->keys.end()) return std::string(defaultValue);
  std::string_view name, value;
  // The result needs no check: a line gets into the index only after KeyOf accepted it.
  KeyOf(s->lines[k->second].raw, name, value);
  // The length test keeps a lone quote from counting as both ends. One pair goes, and blanks
  // inside it stay, as trimming came earlier.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return FirstChars(gbk_.ToUtf8(value), kMaxValue);
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  return s != nullptr && s->keys.count(Folded(gbk_.FromUtf8(key))) > 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string entry = std::string(key) + "=" + std::string(value);
  Section* s = FindSection(section);
  if (s == nullptr) {
    // A last line without its end gets one before anything follows it.
    if (Line* last = LastLine(); last && last->end == End::None) last->end = newline_;
    std::string header(1, '[');  // appended, not "[" + …: GCC 12 warns falsely on that at -O3
    header.append(section).append(1, ']');
    // The header has to go first: AddLine then opens and indexes the section, and the entry lands
    // in it.
    AddLine(MakeLine(header));
    AddLine(MakeLine(entry));
    return;
  }
  const auto k = s->keys.find(Folded(gbk_.FromUtf8(key)));
  if (k != s->keys.end()) {
    Line& line = s->lines[k->second];
    const End end = line.end;  // a last line without its end stays without one
    // The whole line is replaced, with its old spacing, quotes and key spelling; the index still
    // holds, as the folded key is the same.
    line = MakeLine(entry);
    line.end = end;
    return;
  }
  // After the section's last non-blank line, so blank lines before the next section stay there.
  // Only blank lines follow that place, so no key's line moves.
  size_t at = s->lines.size();
  while (at > 1 && Trim(s->lines[at - 1].raw).empty()) --at;
  // With a header, one key and two blank lines, at falls from 4 to 2: the new key takes index 2
  // and the blanks move to 3 and 4. Stopping at 1 keeps the header first.
  if (at > 0 && s->lines[at - 1].end == End::None) s->lines[at - 1].end = newline_;
  Line line = MakeLine(entry);
  std::string_view name, rest;
  // The key is read back from the finished line, so the index holds the trimmed GBK name that
  // parsing the saved file would give.
  KeyOf(line.raw, name, rest);
  s->keys.emplace(Folded(name), at);
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::string IniFile::Content() const {
  // Two bytes is the longest line end, so the reserved size is enough for the whole text.
  size_t size = 0;
  for (const Section& s : sections_)
    for (const Line& line : s.lines) size += line.raw.size() + 2;
  std::string out;
  out.reserve(size);
  for (const Section& s : sections_) {
    for (const Line& line : s.lines) {
      out += line.raw;
      out += EndBytes(static_cast<uint8_t>(line.end));
    }
  }
  return out;
}

}  // namespace frequencies
