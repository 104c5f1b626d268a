// Writes 8-bit RGB or RGBA samples to a PNG file with libpng, one row at a time, so that a
// large image needs only one row of samples in memory while it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "FrameImage.h"

// Fills `row` with row y (0 to height - 1) of the image: width * (3 or 4) samples.
using TPngRowSource = std::function<void(int y, uint8_t* row)>;

// Writes a width x height image whose rows come from `rows`, RGBA when hasAlpha, else RGB;
// a path of "-" writes to standard output (OutputFile.h).
// Throws THostError (status 2) when the file cannot be written; a partly written file is
// removed. An exception from `rows` leaves the same way, the file removed.
void WritePngRows(const std::string& path, int width, int height, bool hasAlpha, const TPngRowSource& rows);

// Writes a whole image held in memory; throws as WritePngRows does.
void WritePngFile(const std::string& path, const TFrameImage& frame);
