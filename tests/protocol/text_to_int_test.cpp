/*
 * Runs a table of texts through StrToInt: an accepted text must give its value, and a rejected one
 * must throw a ConversionError that quotes the text in full.
 */
#include <gtest/gtest.h>

#include "protocol/text_to_int.hpp"

using protocol::StrToInt;

TEST(TextToInt, FollowsTheOperatorVisibleRules) {
  // Hex may fill all 32 bits and is then read as signed, so 0xFFFFFFFF is -1, while decimal
  // 2147483648 is out of range. Spaces may lead but not trail.
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"", false, 0},
      {" 12", true, 12},
      {"+7", true, 7},
      {"-1", true, -1},
      {"$1F", true, 0x1F},
      {"0x", false, 0},
      {"0xFFFFFFFF", true, -1},
      {"0x100000000", false, 0},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      {"12a", false, 0},
      {"x1g", false, 0},
      {"X1f", true, 0x1F},
      {"0Xab", true, 0xAB},
      {"300", true, 300},
      {"12 ", false, 0},
      {"+", false, 0},
      {"-$1", false, 0},
      {"0x0000000001", true, 1},
      {"007", true, 7},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    } else {
      try {
        StrToInt(c.text);
        ADD_FAILURE() << "no error for '" << c.text << "'";
      } catch (const protocol::ConversionError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "'" + std::string(c.text) + "' is not a valid integer value");
      }
    }
  }
}
