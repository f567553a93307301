#include "screen/terminal/input/keyboard_protocols.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace terminal {
namespace {

// What a new row must have for the probe to use it: a way to be found, bytes that switch
// it on and back, and a report no other answer shares.
TEST(KeyboardProtocolsTest, EveryRowCanBeFoundSwitchedOnAndUndone) {
  for (const KeyboardProtocolRow& row : keyboardProtocols()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_NE(row.protocol, KeyboardProtocol::Legacy);
    EXPECT_TRUE(!row.query.empty() || !row.namedBy.empty()) << "found neither way";
    EXPECT_FALSE(row.enable.empty());
    EXPECT_FALSE(row.restore.empty());
    EXPECT_EQ(keyboardProtocolName(row.protocol), row.name);
  }
  EXPECT_EQ(keyboardProtocolName(KeyboardProtocol::Legacy), "plain bytes");
}

TEST(KeyboardProtocolsTest, EachReportIsTheOneRowsAlone) {
  // ESC [ > ... c is the terminal's name, ESC [ ? ... c its primary attributes.
  std::set<std::pair<char, char>> reports = {{'>', 'c'}, {'?', 'c'}};
  for (const KeyboardProtocolRow& row : keyboardProtocols()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(reports.insert({row.reportMarker, row.reportFinal}).second);
  }
}

}  // namespace
}  // namespace terminal
