// Sound files made in memory for the tests.
#pragma once
#include <string>
#include <vector>

// A 16-bit PCM WAV file of a sine tone.
std::vector<unsigned char> MakeWav(int rate, int channels, int frames);
// An Ogg Vorbis file of a sine tone; empty when no encoder was built in.
std::vector<unsigned char> MakeOgg(int rate, int frames);
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
// A fresh file name in the temporary folder.
std::string TempPath(const char* name);
