// The WebP files the tests decode: made once per program with cwebp, img2webp and webpmux from
// the repository's pictures (ImageMagick crops and shapes them first), and put together by hand
// where a test needs chunks no tool writes (hostile sizes, thousands of frames).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScratchFolder.h"

// The program's folder of fixtures.
const ScratchFolder& FixtureFolder();
// The path of a fixture, made on first use. Names: "photo-lossy", "photo-lossless",
// "alpha-lossy", "alpha-lossless", "small-lossy", "medium-lossless", "small-alpha", "anim-blend" (frames with
// every blend and disposal, partial alpha), "anim-gif" (the spinner through gif2webp),
// "anim-delays" (durations 0, 10, 11, 83, 1000 ms), "anim-small" (three small frames).
std::string Fixture(const std::string& name);
std::vector<uint8_t> FixtureBytes(const std::string& name);

// RIFF pieces for files made by hand.
std::vector<uint8_t> Chunk(const char* fourcc, const std::vector<uint8_t>& payload);
std::vector<uint8_t> RiffWebP(const std::vector<std::vector<uint8_t>>& chunks);
std::vector<uint8_t> Vp8xPayload(uint8_t flags, uint32_t canvasWidth, uint32_t canvasHeight);
std::vector<uint8_t> AnimPayload(uint16_t loopCount);
// An ANMF chunk's payload: the frame's place, size, duration, disposal (1: to background),
// blending (false: no blending), then its image chunks.
std::vector<uint8_t> AnmfPayload(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t durationMs,
                                 bool disposeToBackground, bool blend, const std::vector<uint8_t>& imageChunks);
// The image chunk (VP8L) of a lossless width × height picture, made with cwebp.
std::vector<uint8_t> LosslessImageChunk(int width, int height);
