/*
 * Index stepping and pause handling for the player's loop, kept free of its globals.
 */
#include "pcd_player/playback.h"

std::size_t nextPlayIndex(std::size_t played, std::size_t count)
{
  const std::size_t next = played + 1;
  return (count > 1 && next >= count) ? 0 : next;
}

const char* applyKeyCommand(const std::string& key, int& kk, int& preKk)
{
  const char* logged = nullptr;
  if (key == "pause")
  {
    if (preKk == 0) logged = "pause";
    kk = 1;
  }
  else if (key == "continue")
  {
    if (preKk == 1) logged = "continue";
    kk = 0;
  }
  // This is why a second "pause" in a row logs nothing.
  preKk = kk;
  return logged;
}
