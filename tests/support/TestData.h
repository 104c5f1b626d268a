// Test data: files read whole, and the fixtures shared by every test folder (tests/data/),
// found relative to the source tree whatever the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole file; throws std::runtime_error when it cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path);

// QEL_SOURCE_DIR "/tests/data/" relativePath.
std::string TestDataPath(const std::string& relativePath);
