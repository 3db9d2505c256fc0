// Playback order and pause state of the PCD player.
#pragma once

#include <cstddef>
#include <string>

// Index of the file to play after file `played` of `count`. Two or more files
// loop (the last is followed by the first); a single file is played once, so
// the result is `count` and playback ends.
std::size_t nextPlayIndex(std::size_t played, std::size_t count);

// Applies one keyboard command to the play state (kk 0 playing, 1 paused;
// preKk the state after the previous command). "pause" and "continue" switch
// it, anything else changes nothing. Returns the word to log when the command
// changed the state, otherwise null.
const char* applyKeyCommand(const std::string& key, int& kk, int& preKk);
