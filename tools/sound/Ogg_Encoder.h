// An Ogg Vorbis encoder over libvorbis for the build's tools (test fixtures
// and the game's music). Tools that link it never link the runner: the
// runner decodes with Tremor, whose symbols share libvorbis's names.
#pragma once

#include <cstdio>
#include <functional>

// Fills n frames from frame `from` on: buffer[channel][i] for i below n.
using OggFill = std::function<void(float** buffer, long from, long n)>;

// Writes frames sample frames of the channels at rate as an Ogg Vorbis
// stream at quality 0.4 with a fixed serial, so the same samples give the
// same file. False when the encoder refuses the format or writing fails.
bool Ogg_Encode(FILE* out, int channels, long rate, long frames, const OggFill& fill, const char* encoderName);
