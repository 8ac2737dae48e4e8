// The parameters' one check: each value's text reads back as the same value, and each refusal
// names the parameter and the value.
#include <gtest/gtest.h>

#include "phrase_table.hpp"
#include "protocol/parameters.hpp"

namespace {

// A good row goes from words to a value, to its text and back to an equal value. The text is the
// normal form, not the input: '10db' becomes '3', which must read back as the same power, and '7'
// becomes '07'.
TEST(Parameters, ATextReadsBackAsItsValueAndABadValueIsRefusedByName) {
  const struct {
    const char* key;
    std::vector<std::string> values;
    const char* text;  // ValueText, or the refusal's start
    bool good;
  } cases[] = {
      {"serial-rate", {"19200", "EVEN"}, "19200,even", true},
      {"air-rate", {"1200"}, "1200", true},
      {"channel", {"255"}, "255", true},
      {"power", {"10db"}, "3", true},
      {"mode", {"Transparent"}, "transparent", true},
      {"frame-head", {"a5"}, "A5", true},
      {"frame-head", {"7"}, "07", true},
      {"serial-rate", {"9600", "mark"}, "serial-rate: 'mark' is not none, odd or even", false},
      {"air-rate",
       {"9601"},
       "air-rate: '9601' is not one of 1200 2400 4800 9600 19200 38400",
       false},
      {"channel", {"0x5"}, "channel: '0x5' is not 1 to 255", false},
      {"power", {"5"}, "power: '5' is not 1 to 4", false},
      {"mode", {"slave"}, "mode: 'slave' is not transparent or frame-head", false},
      {"frame-head", {"100"}, "frame-head: '100' is not one byte in hex", false},
      {"frame-head", {"-1"}, "frame-head: '-1' is not one byte in hex", false},
  };
  for (const auto& c : cases) {
    if (!c.good) {
      try {
        protocol::ReadParameter(c.key, c.values);
        ADD_FAILURE() << c.text;
      } catch (const protocol::ParameterError& e) {
        // rfind with position 0 can match only at the start, so a message may go on after the
        // row's text.
        EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
      }
      continue;
    }
    const protocol::Parameter p = protocol::ReadParameter(c.key, c.values);
    EXPECT_EQ(protocol::ValueText(p), c.text);
    std::vector<std::string> again;
    const std::string text = protocol::ValueText(p);
    for (size_t at = 0, comma; at <= text.size(); at = comma + 1) {
      // Without the min, the last piece would leave comma at npos, and comma + 1 would wrap to 0
      // and never end the loop. For '19200,even' the pieces start at 0 and 6; then at is 11, past
      // the size of 10.
      comma = std::min(text.find(',', at), text.size());
      again.push_back(text.substr(at, comma - at));
    }
    EXPECT_EQ(protocol::ReadParameter(c.key, again), p) << c.text;
  }
  // An unknown key gives an empty result here instead of an exception.
  EXPECT_FALSE(protocol::FormOf("speed"));
  EXPECT_EQ(protocol::FormOf("serial-rate")->arity, 2u);
  // ReadParameter takes mode in the table above, so being settable does not make a parameter
  // Readable.
  EXPECT_FALSE(protocol::Readable("mode"));
  EXPECT_TRUE(protocol::Readable("serial-rate"));
}

// The check's words, in the three languages, as the window and the command line say them.
TEST(Parameters, EveryPhraseHasItsWordsInEachLanguage) {
  ExpectEveryPhraseInEachLanguage<protocol::Phrase>();
  try {
    // The rate is good and the parity is not, so the refusal must quote 'evn' alone.
    protocol::ReadParameter("serial-rate", {"9600", "evn"});
    ADD_FAILURE() << "no error";
  } catch (const protocol::ParameterError& e) {
    EXPECT_STREQ(e.what(), "serial-rate: 'evn' is not none, odd or even");
    EXPECT_EQ(e.said().In(protocol::Language::Simplified),
              "serial-rate：'evn' 不是 none, odd 或 even");
  }
  // One value where the arity is two. The problem comes back as a phrase to be put into a
  // language, not as an exception.
  EXPECT_EQ(protocol::CountProblem("serial-rate", 1, true).English(),
            "serial-rate takes 2 values: set serial-rate RATE PARITY");
}

}  // namespace
