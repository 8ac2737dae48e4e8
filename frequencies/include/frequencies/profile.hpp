#pragma once
// A radio's whole setup in one file: the table file's own form and code page (so a table load
// takes its channels as from a table file), plus a [Profile] section with the file's format and
// the radio's parameters, each as KEY=VALUE in the words of the command line's --set. This file
// knows the form (sections, keys, lines, the format); what a parameter's value may be is the
// command line's settings table, which checks each one with the line it came from.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "frequencies/channel_table.hpp"
#include "frequencies/ini_file.hpp"
#include "protocol/parameters.hpp"

namespace frequencies {

inline constexpr std::string_view kProfileSection = "Profile";
inline constexpr int kProfileFormat = 1;
// The parameters a profile may hold, in the order they are written and sent.
inline constexpr const auto& kProfileKeys = protocol::kParameterKeys;

struct ProfileEntry {
  std::string key;  // one of kProfileKeys, as the file spells it
  std::string value;
  int line = 0;
};

struct ProfileFile {
  IniLoad load = IniLoad::Missing;
  ChannelTable table;
  std::vector<ProfileEntry> parameters;  // in file order
  // What makes the file no profile this program can send, each with its line: a section or key
  // it does not know, a key or section given twice, a missing or newer format, a channel the
  // table lacks or ignores. Empty for a sound file; the values themselves are not judged here.
  std::vector<std::string> problems;
  bool hasProfileSection = false;
};

// Reads a profile; a file that is not a regular file of the store's size is load's verdict.
ProfileFile ReadProfile(const std::string& fileName);

// Writes a profile anew (no line of an earlier file at that name is kept): the notes as
// comments on top, the format and the parameters (in kProfileKeys order; the comments after
// them), then the table. Throws IniWriteError.
struct ProfileContent {
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::vector<std::string> parameterComments;  // "mode=transparent": shown, not read
  ChannelTable table;
};
void SaveProfile(const std::string& fileName, const ProfileContent& content);
// Why SaveProfile would fail now, or "".
std::string ProfileSaveRefusal(const std::string& fileName);

}  // namespace frequencies
