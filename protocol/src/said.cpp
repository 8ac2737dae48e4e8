// How a said phrase is filled, in the language asked for.
#include "protocol/said.hpp"

#include <algorithm>

namespace protocol {

std::string Fill(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // After the last character next is '\0', so a lone '%' at the end is copied as it is.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '%' && next == '%') {
      out += '%';
      ++i;
    } else if (text[i] == '%' && next >= '1' && next <= '9') {
      const auto n = static_cast<size_t>(next - '0');
      // A place without an argument is left out of the result.
      if (n <= args.size()) out += args[n - 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Places(std::string_view text) {
  std::string places;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] == '%') {
      ++i;
    } else if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
      // Each place counts once, and the sort below orders them: "%2 %1 %2" gives "12".
      if (places.find(text[i + 1]) == std::string::npos) places += text[i + 1];
      ++i;
    }
  }
  std::sort(places.begin(), places.end());
  return places;
}

std::string Said::In(Language language) const {
  // A fact skips Fill, so a '%' in a path stays.
  if (texts_ == nullptr) return fact_;
  std::vector<std::string> args;
  args.reserve(args_.size());
  // Phrases among the arguments are filled first, in the same language.
  for (const Said& a : args_) args.push_back(a.In(language));
  return Fill(texts_->In(language), args);
}

}  // namespace protocol
