/*
 * Gathers the input files the reliability tests run over, samples the platform's live-object
 * counters and runs one decode through a host set up from plain settings. Leak checks compare a
 * sample taken before a decode with one taken after it, so the bundle has to be open by the first
 * sample; AllLiveCounts sees to that itself.
 */
#include "ReliabilityHarness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <qelplatform/QelPlatformHost.h>

#include "TestData.h"

std::vector<std::string> ValidSuiteNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("pngsuite"))) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".png") continue;
    const std::string name = path.stem().string();
    if (name.empty() || name[0] == 'x') continue;  // the damaged files
    names.push_back(name);
  }
  // Directory iteration has no fixed order, and MakeJobs picks names by index, so sorting keeps
  // the same files in the same jobs on each run.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> SuiteFile(const std::string& name) { return ReadFile(TestDataPath("pngsuite/" + name + ".png")); }

std::vector<uint8_t> CorpusPhoto() { return ReadFile(TestDataPath("corpus/kodim23.png")); }

TAllCounts AllLiveCounts() {
  PngBundle();  // opened once for the program: its own objects are no leak
  return {QelLiveBlockCount(), QelLiveGWorldCount(), QelLiveCFObjectCount()};
}

std::string Describe(const TAllCounts& counts) {
  return std::to_string(counts.blocks) + " blocks, " + std::to_string(counts.worlds) + " worlds, " +
         std::to_string(counts.cfObjects) + " CF objects";
}

TDecodeOutcome DecodeWith(const std::vector<uint8_t>& data, const THostSettings& settings) {
  TestHost host(data);
  host.pieceSize = settings.pieceSize;
  host.failAtCall = settings.failAtCall;
  host.failCode = settings.failCode;
  host.arrived = settings.arrived;
  return DecodeThroughHost(host);
}

void ReportFigure(const std::string& text) {
  std::printf("[ figure ] %s\n", text.c_str());
  std::fflush(stdout);
}
