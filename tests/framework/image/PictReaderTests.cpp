// Pictures from GetData written as PICT files (512 zero bytes, then the picture) and read back
// by two independent PICT readers, ImageMagick and GraphicsMagick: their pixels must be the
// frame's at 5-bit precision (indexed frames: their table's colours, to within the readers'
// rounding of 16-bit table values). scripts/setup.sh installs both; without them the test fails.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <qelplatform/MacMemory.h>

#include "ImageTestSupport.h"

// Handed to the child process so that the readers run with the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The program's full path when it is on PATH, else empty.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // A stream cannot be built from a null pointer, so an unset PATH becomes an empty list and the
  // search finds nothing.
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / program;
    // The first executable match wins, so the order of the directories in PATH decides which copy
    // runs.
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Runs the program with these arguments, without a shell; its exit status, or -1.
int RunProgram(const std::string& program, const std::vector<std::string>& args) {
  // The array borrows the strings' storage, so program and args must outlive the spawn. The null
  // pushed last marks its end, as posix_spawn requires.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn does not search PATH, which is why the caller passes a full path. It reports
  // failure through its return value.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status and yields -1, which the caller's comparison with
  // 0 also rejects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pixels run row by row from the top, so (h, v) is at v * width + h.
struct Ppm {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
};

// A binary PPM (P6) of 8 or 16 bits a sample.
bool ReadPpm(const fs::path& file, Ppm& out, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "no output file";
    return false;
  }
  // Returns the next header word, skipping leading white space and comments. It consumes just one
  // white-space character after the word, so after maxval the stream stands on the first sample
  // byte, even if that byte looks like a space.
  auto token = [&]() {
    std::string t;
    char c;
    while (in.get(c)) {
      if (c == '#') {
        std::string comment;
        std::getline(in, comment);
        continue;
      }
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (!t.empty()) break;
        continue;
      }
      t.push_back(c);
    }
    return t;
  };
  if (token() != "P6") {
    why = "not a binary PPM";
    return false;
  }
  out.width = std::stoi(token());
  out.height = std::stoi(token());
  const int maxval = std::stoi(token());
  // The format uses two bytes a sample, high byte first, once maxval exceeds 255.
  const int bytes = maxval > 255 ? 2 : 1;
  std::vector<uint8_t> raw(static_cast<size_t>(out.width) * out.height * 3 * bytes);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (in.gcount() != static_cast<std::streamsize>(raw.size())) {
    why = "short PPM";
    return false;
  }
  auto sample = [&](size_t i) {
    const unsigned v = bytes == 2 ? (raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
    // Scales to 0..255, rounding down: with maxval 65535, a sample of 51400 gives 200.
    return static_cast<uint8_t>(v * 255 / static_cast<unsigned>(maxval));
  };
  for (size_t i = 0; i < static_cast<size_t>(out.width) * out.height; ++i)
    out.pixels.push_back({sample(3 * i), sample(3 * i + 1), sample(3 * i + 2)});
  return true;
}

// A picture's pixels: blocks of one colour (runs for the packer) among changing ones.
Rgb PatternAt(int h, int v) {
  // In row 0 this covers h 0 to 4 and 15 to 19, in row 1 h 10 to 14, so the runs shift from row to
  // row.
  if ((h / 5 + v) % 3 == 0) return {200, 40, 90};
  // The scrambling depends only on the position, so a failure repeats with the same pixels on each
  // run.
  uint32_t x = static_cast<uint32_t>(h * 7919 + v * 104729 + 12345);
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 16)};
}

bool SameAt5Bits(Rgb a, Rgb b) {
  // Dropping three bits makes 200 and 206 equal, both 25, so the way a reader widens 5 bits does
  // not matter.
  return (a.r >> 3) == (b.r >> 3) && (a.g >> 3) == (b.g >> 3) && (a.b >> 3) == (b.b >> 3);
}

// Table colours are 16-bit: readers narrow them to 8 bits rounding one way or the other.
bool CloseTo(Rgb a, Rgb b) {
  auto near = [](int x, int y) { return x - y <= 1 && y - x <= 1; };
  return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b);
}

struct Case {
  SInt16 width, height, depth;
};

class PictReaders : public ::testing::TestWithParam<Case> {};

TEST_P(PictReaders, ReadBackAsTheFrame) {
  const Case c = GetParam();
  const struct {
    const char* name;
    std::string program;
    // Arguments that go ahead of the file names: gm is one program with subcommands, so it needs
    // "convert" first.
    std::vector<std::string> before;
  } readers[] = {
      {"ImageMagick convert", FindOnPath("convert"), {}},
      {"GraphicsMagick gm", FindOnPath("gm"), {"convert"}},
  };

  TestImage image;
  const Rect bounds = {0, 0, c.height, c.width};
  SInt16 index;
  ASSERT_EQ(image.AddNewFrame(bounds, static_cast<UInt16>(c.depth), nullptr, 0, index), noErr);
  // The map belongs to the image's frame. It is filled here and read again as the reference after
  // the readers have run, so image has to stay alive until the end.
  PixMapHandle pm = GetGWorldPixMap(image.GetFrameGWorld(index));
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  const size_t rowBytes = static_cast<size_t>(GetPixRowBytes(pm));
  for (int v = 0; v < c.height; ++v)
    for (int h = 0; h < c.width; ++h) {
      const Rgb p = PatternAt(h, v);
      if (c.depth == 16) {
        SetPixel16(pm, h, v, Pixel16(p));
      } else if (c.depth <= 8) {
        // Mixes two channels into an index that fits the depth. Equal colours give equal indexes,
        // so the pattern's runs survive in indexed frames.
        const unsigned index = (p.r ^ p.g) & ((1u << c.depth) - 1);
        const size_t bit = static_cast<size_t>(h) * static_cast<size_t>(c.depth);
        uint8_t& byte = base[v * rowBytes + bit / 8];
        // At depth 1, h 10 falls in byte 1 with shift 8 - 1 - 2 = 5. Only those bits are replaced,
        // as the byte also holds neighbouring pixels.
        const unsigned shift = 8 - c.depth - bit % 8;
        byte = static_cast<uint8_t>((byte & ~(((1u << c.depth) - 1) << shift)) | index << shift);
      } else {
        uint8_t* q = base + v * rowBytes + 4 * h;
        q[0] = 0;
        q[1] = p.r;
        q[2] = p.g;
        q[3] = p.b;
      }
    }

  UInt32 type;
  Handle pict = nullptr;
  // The picture arrives in a handle that the test disposes of itself once the bytes are on disk.
  image.GetData(type, &pict);
  ASSERT_NE(pict, nullptr);
  const fs::path dir = fs::path(QEL_BINARY_DIR) / "tests" / "image" / "pict-readers";
  fs::create_directories(dir);
  const std::string stem = std::to_string(c.width) + "x" + std::to_string(c.height) + "-" + std::to_string(c.depth);
  const fs::path file = dir / (stem + ".pict");
  {
    // The enclosing block closes the stream, and so flushes it, before another process opens the
    // file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::vector<char> header(512, 0);
    out.write(header.data(), 512);
    out.write(*pict, GetHandleSize(pict));
  }
  DisposeHandle(pict);

  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    ASSERT_FALSE(reader.program.empty()) << reader.name
                                         << " is not on PATH: run scripts/setup.sh to install "
                                            "ImageMagick and GraphicsMagick";
    const fs::path ppm = dir / (stem + "-" + (reader.before.empty() ? "im" : "gm") + ".ppm");
    // A file left by an earlier run could otherwise be taken for this reader's output.
    fs::remove(ppm);
    std::vector<std::string> args = reader.before;
    // The prefix names the format outright, so the reader does not have to detect it from the
    // contents.
    args.push_back("PICT:" + file.string());
    args.push_back(ppm.string());
    ASSERT_EQ(RunProgram(reader.program, args), 0) << "reading " << file;
    Ppm got;
    std::string why;
    ASSERT_TRUE(ReadPpm(ppm, got, why)) << why;
    ASSERT_EQ(got.width, c.width);
    ASSERT_EQ(got.height, c.height);
    int wrong = 0;
    for (int v = 0; v < c.height; ++v)
      for (int h = 0; h < c.width; ++h) {
        // The reference is the frame itself, not PatternAt, since storing the pattern has already
        // cut it to 5 bits or turned it into table indexes.
        const Rgb want = PixelAt(pm, h, v);
        const Rgb have = got.pixels[static_cast<size_t>(v) * c.width + h];
        const bool same = c.depth <= 8 ? CloseTo(want, have) : SameAt5Bits(want, have);
        // Counts each wrong pixel but describes only the first three, which keeps the log short
        // when a whole picture is off.
        if (!same && ++wrong <= 3) ADD_FAILURE() << "pixel " << h << ", " << v << ": " << have << " for " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, PictReaders,
                         ::testing::Values(Case{37, 5, 16},                     // odd width, packed rows
                                           Case{3, 4, 16},                      // rows shorter than 8 bytes
                                           Case{1, 2, 16}, Case{300, 200, 16},  // rows over 250 bytes
                                           Case{8200, 2, 16},                   // wider than one record: two strips
                                           Case{1, 3, 32}, Case{41, 7, 32}, Case{130, 20, 32},
                                           Case{5, 2, 8},  // indexed, with the colour table
                                           Case{13, 5, 8}, Case{260, 3, 8}, Case{21, 3, 1}, Case{19, 4, 4}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Gives names such as 37x5_16bit. GoogleTest needs them unique and made
                           // of letters, digits and underscores, so new cases must differ in size
                           // or depth.
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
                                  std::to_string(info.param.depth) + "bit";
                         });

}  // namespace
