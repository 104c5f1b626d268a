// Writes 8-bit RGB or RGBA samples to a PNG file with libpng.
#pragma once

#include <string>

#include "FrameImage.h"

// Throws THostError (status 2) when the file cannot be written.
void WritePngFile(const std::string& path, const TFrameImage& frame);
