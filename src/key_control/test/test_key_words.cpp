/*
 * Checks applyKeyByte byte by byte. Only spaces advance the pause/continue alternation, while
 * other bytes, an arrow key's escape sequence among them, leave the last word as it was, starting
 * from empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_control/key_words.h"

TEST(KeyWords, SpaceAlternatesOtherBytesRepeat)
{
  struct Case
  {
    std::string bytes;
    std::vector<std::string> keys;  // key after each byte
  };
  const std::vector<Case> cases{
      {"   ", {"pause", "continue", "pause"}},
      {"a", {""}},
      {" a", {"pause", "pause"}},
      {"a  b", {"", "pause", "continue", "continue"}},
      {"\x1b[A ", {"", "", "", "pause"}},
  };
  for (const Case& c : cases)
  {
    int count = 0;
    std::string key;
    std::vector<std::string> keys;
    for (char b : c.bytes)
    {
      // count and key carry over between bytes within one case and start afresh for each case.
      applyKeyByte(b, count, key);
      keys.push_back(key);
    }
    EXPECT_EQ(keys, c.keys) << "bytes \"" << c.bytes << "\"";
  }
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
