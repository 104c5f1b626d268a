// Prints the hostile files as rows of the README's reliability table: size, the outcome of a
// decode through the bundle, and the CPU time it took. With --libpng-alone, also the CPU time
// of a bare libpng push reader fed the same file in 4096-byte pieces, for the files whose
// large chunk the plug-in keeps from libpng, to show what that saves (it takes minutes: the
// cost grows with the square of the chunk's size). Not a test: timings are shown, never
// asserted.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <png.h>
#include <qelplatform/QelPlatformHost.h>

#include "HostileFiles.h"
#include "ReliabilityHarness.h"

namespace {

double CpuSeconds() {
  timespec now = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void Silent(png_structp, png_const_charp) {}
void NoInfo(png_structp, png_infop) {}
void NoRow(png_structp, png_bytep, png_uint_32, int) {}

void PushPieces(png_structp png, png_infop info, const std::vector<uint8_t>& file) {
  for (size_t at = 0; at < file.size(); at += 4096) {
    const size_t n = file.size() - at < 4096 ? file.size() - at : 4096;
    png_process_data(png, info, const_cast<png_bytep>(file.data() + at), n);
  }
}

bool PushAll(png_structp png, png_infop info, const std::vector<uint8_t>* file) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_progressive_read_fn(png, nullptr, NoInfo, NoRow, NoInfo);
  PushPieces(png, info, *file);
  return true;
}

// CPU seconds of libpng alone over the file, without transformations or a frame.
double LibpngAlone(const std::vector<uint8_t>& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Silent, Silent);
  png_infop info = png_create_info_struct(png);
  const double start = CpuSeconds();
  PushAll(png, info, &file);
  const double seconds = CpuSeconds() - start;
  png_destroy_read_struct(&png, &info, nullptr);
  return seconds;
}

std::string Outcome(const TDecodeOutcome& outcome) {
  std::string text = std::to_string(outcome.decoded);
  const OSErr reported = outcome.renderingDone.empty() ? OSErr(0) : outcome.renderingDone[0];
  if (reported != outcome.decoded) text += " (reported " + std::to_string(reported) + ")";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool libpngAlone = argc > 1 && std::strcmp(argv[1], "--libpng-alone") == 0;
  std::printf("| hostile file | bytes | outcome | CPU ms |%s\n", libpngAlone ? " libpng alone, CPU ms |" : "");
  std::printf("|---|---:|---|---:|%s\n", libpngAlone ? "---:|" : "");
  int wrong = 0;
  for (const THostileFile& hostile : HostileFiles()) {
    const std::vector<uint8_t> file = hostile.make();
    const SInt64 savedLimit = QelGetGWorldByteLimit();
    if (hostile.gworldByteLimit > 0) QelSetGWorldByteLimit(hostile.gworldByteLimit);
    PngBundle();
    const double start = CpuSeconds();
    const TDecodeOutcome outcome = DecodeWith(file, {});
    const double seconds = CpuSeconds() - start;
    QelSetGWorldByteLimit(savedLimit);
    const bool asExpected = outcome.decoded == hostile.returned && outcome.renderingDone.size() == 1 &&
                            outcome.renderingDone[0] == hostile.reported;
    wrong += !asExpected;
    std::printf("| %s | %zu | %s%s | %.1f |", hostile.name.c_str(), file.size(), Outcome(outcome).c_str(),
                asExpected ? "" : " UNEXPECTED", seconds * 1000);
    if (libpngAlone) {
      if (hostile.keptFromLibpng)
        std::printf(" %.1f |", LibpngAlone(file) * 1000);
      else
        std::printf(" — |");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return wrong == 0 ? 0 : 1;
}
