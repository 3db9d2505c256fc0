/*
 * Turns a key byte into the next pause or continue word, counting spaces.
 */
#include "key_control/key_words.h"

void applyKeyByte(char byte, int& spaceCount, std::string& key)
{
  if (byte != ' ') return;
  key = (spaceCount % 2 != 0) ? "continue" : "pause";
  ++spaceCount;
}
