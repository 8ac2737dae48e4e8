#pragma once
// What a library says, typed, so that each owner says it whole in its own language: the window
// in the operator's, the command line and the logs in English. A phrase is a text in the three
// languages (Texts) from its library's one table, with %1, %2, … where its arguments go and %%
// for a '%'; an argument is a fact (a path, a host, a count, the system's own words, never ours)
// or a phrase of its own. A library names its phrases by an enum of its own, whose table
// PhraseTexts(phrase) gives, found beside the enum.
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/language.hpp"

namespace protocol {

class Said {
 public:
  Said() = default;  // nothing said
  template <class P>
  requires requires(P p) {
    { PhraseTexts(p) } -> std::same_as<const Texts&>;
  }
  explicit Said(P phrase, std::vector<Said> args = {})
      : texts_(&PhraseTexts(phrase)), args_(std::move(args)) {}
  static Said Fact(std::string text) {
    Said s;
    s.fact_ = std::move(text);
    return s;
  }
  bool empty() const { return texts_ == nullptr && fact_.empty(); }
  bool IsFact() const { return texts_ == nullptr; }
  template <class P>
  bool Is(P phrase) const {
    return texts_ == &PhraseTexts(phrase);
  }
  std::string In(Language language) const;
  std::string English() const { return In(Language::English); }

 private:
  const Texts* texts_ = nullptr;  // none: a fact
  std::string fact_;
  std::vector<Said> args_;
};

// A library's table of phrases: each of its enum's phrases once, in the enum's order.
template <class P>
struct PhraseRow {
  P phrase;
  Texts texts;
};
template <class P, size_t N>
const Texts& TextsIn(const PhraseRow<P> (&rows)[N], P phrase) {
  static constexpr Texts kNone = {{"", "", ""}};
  const auto i = static_cast<size_t>(phrase);
  return i < N && rows[i].phrase == phrase ? rows[i].texts : kNone;
}

// The text with %1 … %9 replaced by the arguments and %% by %, in one pass (an argument's own "%1"
// stays).
std::string Fill(std::string_view text, const std::vector<std::string>& args);
// The arguments a text takes: "%1 and %2" gives "12".
std::string Places(std::string_view text);

}  // namespace protocol
