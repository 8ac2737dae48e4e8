// The door: every name a caller gives opens its own kind of line (a scheme's, or the system's
// device), with that line's traits, and a name the library cannot read is refused in its words
// before anything opens.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "radio_fixture.hpp"
#include "serial/door.hpp"
#include "serial/errors.hpp"
#include "serial/loop.hpp"

namespace {

TEST(Door, EachNameOpensItsOwnKindOfLine) {
  serial::LoopEnd far("door-test");
  PtyRadio radio;
  const std::map<int, std::string> names = {
      {1, far.Port()}, {2, radio.path()}, {3, "TCP://127.0.0.1:1"}, {4, "rfc2217://127.0.0.1:1"}};
  const auto door =
      serial::PortBackend([&](int number) { return names.count(number) ? names.at(number) : ""; });
  // A line in memory and a device open at once, on the caller's thread; a connect does not.
  EXPECT_TRUE(door->OpensAtOnce(1));
  EXPECT_TRUE(door->OpensAtOnce(2));
  EXPECT_FALSE(door->OpensAtOnce(3));
  // What each line can do is its scheme's, whatever the case of the name.
  EXPECT_TRUE(door->TraitsOf(1).setsLineSettings);
  EXPECT_FALSE(door->TraitsOf(3).setsLineSettings);
  EXPECT_TRUE(door->TraitsOf(4).setsLineSettings);
  EXPECT_GT(door->TraitsOf(3).scanMarginMs, door->TraitsOf(2).scanMarginMs);
  const auto loop = door->Open(1, serial::LineSettings{});
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(far.Opens(), 1);
  EXPECT_NE(door->Open(2, serial::LineSettings{}), nullptr);
}

TEST(Door, ANameTheLibraryCannotReadIsRefusedInItsWords) {
  const std::map<int, std::string> names = {
      {1, "telnet://rack-3:23"}, {2, "rfc2217://rack-3"}, {3, "loop://nobody-holds-this"}};
  const auto door = serial::PortBackend([&](int number) { return names.at(number); });
  const struct {
    int number;
    const char* says;
  } cases[] = {{1, "not a scheme of a network port"},
               {2, "no port number"},
               {3, "loop://nobody-holds-this"}};
  for (const auto& c : cases) {
    try {
      door->Open(c.number, serial::LineSettings{});
      ADD_FAILURE() << names.at(c.number) << " opened";
    } catch (const serial::CommError& e) {
      EXPECT_EQ(e.code(), serial::CommErrorCode::CannotOpen);
      EXPECT_NE((e.device() + ": " + e.reason()).find(c.says), std::string::npos)
          << e.device() << ": " << e.reason();
    }
  }
}

}  // namespace
