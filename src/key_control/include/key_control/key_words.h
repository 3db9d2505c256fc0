// Turning key bytes into playback command words.
#pragma once

#include <string>

// One byte read from the keyboard. A space sets `key` to the next word of the
// sequence "pause", "continue", "pause", ... (`spaceCount` spaces so far) and
// counts it; any other byte leaves `key` as it is.
void applyKeyByte(char byte, int& spaceCount, std::string& key);
