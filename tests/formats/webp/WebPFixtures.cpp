/*
 * Supplies the WebP files for the tests in two ways. Named fixtures are made by running convert,
 * cwebp, webpmux and gif2webp on sample pictures; Fixture runs Make once for a name, keeps the
 * path and returns it from then on, with the results in one shared scratch folder. Other files are
 * put together in memory: a payload function's bytes go through Chunk, and RiffWebP joins the
 * chunks, which allows headers that contradict their image data. LosslessImageChunk links the two,
 * cutting a real image chunk out of a file made by the tools.
 */
#include "WebPFixtures.h"

#include <map>
#include <stdexcept>

#include "TestData.h"
#include "WebPHarness.h"

// Made on the first call and kept until the program ends, because Fixture goes on handing out
// paths inside it.
const ScratchFolder& FixtureFolder() {
  static const ScratchFolder sFolder;
  return sFolder;
}

namespace {

// Quotes a path for the shell command line, so spaces are kept; the path itself must not contain a
// single quote.
std::string Q(const std::string& path) { return "'" + path + "'"; }

// Makes fixture `name` at `out`.
void Make(const std::string& name, const std::string& out) {
  const ScratchFolder& f = FixtureFolder();
  const std::string kodim = Q(TestDataPath("corpus/kodim23.png"));
  const std::string alpha = Q(SourcePath("samples/transparency.png"));
  if (name == "photo-lossy") return RunTool("cwebp -q 80 " + kodim + " -o " + Q(out));
  if (name == "photo-lossless") return RunTool("cwebp -lossless " + kodim + " -o " + Q(out));
  if (name == "alpha-lossy") return RunTool("cwebp -q 70 -alpha_q 90 " + alpha + " -o " + Q(out));
  // -exact keeps the colours under fully transparent pixels, which cwebp may otherwise change to
  // compress better.
  if (name == "alpha-lossless") return RunTool("cwebp -lossless -exact " + alpha + " -o " + Q(out));
  if (name == "small-lossy") {
    // Neither 61 nor 47 is a multiple of VP8's 16-pixel macroblock, so the right and bottom blocks
    // are partly outside the picture. +repage drops the offset that the crop would leave in the
    // PNG.
    RunTool("convert " + kodim + " -crop 61x47+300+200 +repage " + Q(f.PathOf("small.png")));
    return RunTool("cwebp -q 75 " + Q(f.PathOf("small.png")) + " -o " + Q(out));
  }
  if (name == "medium-lossless") {
    RunTool("convert " + kodim + " -crop 160x120+400+250 +repage " + Q(f.PathOf("medium.png")));
    return RunTool("cwebp -lossless " + Q(f.PathOf("medium.png")) + " -o " + Q(out));
  }
  if (name == "small-alpha") {
    RunTool("convert " + alpha + " -resize 37x29! " + Q(f.PathOf("small-alpha.png")));
    return RunTool("cwebp -q 75 " + Q(f.PathOf("small-alpha.png")) + " -o " + Q(out));
  }
  if (name == "anim-blend") {
    // A base, then frames over it with partial alpha, blended and not, kept and disposed.
    RunTool("convert " + kodim + " -crop 96x64+200+150 +repage " + Q(f.PathOf("base.png")));
    RunTool("convert " + alpha + " -resize 48x40! " + Q(f.PathOf("a1.png")));
    RunTool("convert " + alpha + " -resize 40x30! -flop " + Q(f.PathOf("a2.png")));
    RunTool("convert " + kodim + " -crop 30x20+10+10 +repage " + Q(f.PathOf("o3.png")));
    RunTool("cwebp -q 80 " + Q(f.PathOf("base.png")) + " -o " + Q(f.PathOf("base.webp")));
    RunTool("cwebp -lossless -exact " + Q(f.PathOf("a1.png")) + " -o " + Q(f.PathOf("a1.webp")));
    RunTool("cwebp -q 60 " + Q(f.PathOf("a2.png")) + " -o " + Q(f.PathOf("a2.webp")));
    RunTool("cwebp -q 90 " + Q(f.PathOf("o3.png")) + " -o " + Q(f.PathOf("o3.webp")));
    // The numbers after each file are duration, x, y and dispose flag, then +b to blend or -b not
    // to. The overlays stay inside the 96 x 64 base (a1 at 44, 20 ends at 92, 60), so the base
    // sets the canvas size. The background colour is not white, so white in a flattened frame
    // cannot come from it.
    return RunTool("webpmux -frame " + Q(f.PathOf("base.webp")) + " +100+0+0+0-b" +  //
                   " -frame " + Q(f.PathOf("a1.webp")) + " +70+10+6+1+b" +           //
                   " -frame " + Q(f.PathOf("a2.webp")) + " +50+40+20+0-b" +          //
                   " -frame " + Q(f.PathOf("a1.webp")) + " +30+44+20+0+b" +          //
                   " -frame " + Q(f.PathOf("o3.webp")) + " +20+2+40+1+b" +           //
                   " -frame " + Q(f.PathOf("a2.webp")) + " +40+50+30+0+b" +          //
                   " -loop 3 -bgcolor 255,0,0,255 -o " + Q(out));
  }
  if (name == "anim-gif") return RunTool("gif2webp " + Q(SourcePath("samples/spinner.gif")) + " -o " + Q(out));
  if (name == "anim-delays") {
    std::string frames;
    const int delays[] = {0, 10, 11, 83, 1000};
    for (int i = 0; i < 5; ++i) {
      const std::string png = f.PathOf("d" + std::to_string(i) + ".png");
      const std::string webp = f.PathOf("d" + std::to_string(i) + ".webp");
      // The red value rises by 40 a frame, from 0 to 160, so no two frames are alike.
      RunTool("convert -size 20x16 xc:'rgb(" + std::to_string(40 * i) + ",90,200)' " + Q(png));
      RunTool("cwebp -lossless " + Q(png) + " -o " + Q(webp));
      frames += " -frame " + Q(webp) + " +" + std::to_string(delays[i]);
    }
    return RunTool("webpmux" + frames + " -loop 0 -o " + Q(out));
  }
  if (name == "anim-small") {
    // Calls back into Fixture, which makes both stills first if no test has asked for them yet.
    return RunTool("webpmux -frame " + Q(Fixture("small-lossy")) + " +50+0+0+0-b -frame " + Q(Fixture("small-alpha")) +
                   " +60+12+8+1+b -frame " + Q(Fixture("small-alpha")) + " +70+2+4+0-b -loop 0 -o " + Q(out));
  }
  // Each known name returns from its own branch, so just an unknown one gets here.
  throw std::runtime_error("no fixture " + name);
}

// Least significant byte first, as RIFF wants it: 526 becomes 0E 02 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Keeps the low 24 bits alone, so the value must be below 2^24.
void Put24(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::string Fixture(const std::string& name) {
  static std::map<std::string, std::string> sMade;
  auto found = sMade.find(name);
  if (found != sMade.end()) return found->second;
  const std::string path = FixtureFolder().PathOf(name + ".webp");
  Make(name, path);
  // Noted only after Make has returned: if it throws, the name stays unknown and the next call
  // tries again.
  sMade[name] = path;
  return path;
}

std::vector<uint8_t> FixtureBytes(const std::string& name) { return ReadFile(Fixture(name)); }

// `fourcc` must have at least four characters. The size field leaves out both the 8-byte header
// and the padding: a 5-byte payload is stored with size 5 but takes 14 bytes.
std::vector<uint8_t> Chunk(const char* fourcc, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(fourcc, fourcc + 4);
  Put32(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  // RIFF chunks start at even offsets; without this byte a reader would look for the next chunk
  // one byte too late.
  if (payload.size() % 2 != 0) out.push_back(0);
  return out;
}

std::vector<uint8_t> RiffWebP(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  // The RIFF size counts "WEBP" and the chunks but not the 8 bytes before them: a lone VP8X chunk
  // of 18 bytes gives 22.
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Sizes are stored less one in 24 bits, so 32768 becomes FF 7F 00 and 2^24 is the largest that
// fits. A size of 0 would wrap round to that largest one.
std::vector<uint8_t> Vp8xPayload(uint8_t flags, uint32_t canvasWidth, uint32_t canvasHeight) {
  std::vector<uint8_t> out = {flags, 0, 0, 0};
  Put24(out, canvasWidth - 1);
  Put24(out, canvasHeight - 1);
  return out;
}

std::vector<uint8_t> AnimPayload(uint16_t loopCount) {
  std::vector<uint8_t> out = {255, 255, 255, 255};
  out.push_back(static_cast<uint8_t>(loopCount));
  out.push_back(static_cast<uint8_t>(loopCount >> 8));
  return out;
}

std::vector<uint8_t> AnmfPayload(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t durationMs,
                                 bool disposeToBackground, bool blend, const std::vector<uint8_t>& imageChunks) {
  std::vector<uint8_t> out;
  // Offsets are stored halved, so they must be even: 6 and 7 would both be stored as 3.
  Put24(out, x / 2);
  Put24(out, y / 2);
  Put24(out, width - 1);
  Put24(out, height - 1);
  Put24(out, durationMs);
  // The blend bit is inverted, set meaning that the frame is not blended: no blending with
  // disposal to the background gives 3.
  out.push_back(static_cast<uint8_t>((blend ? 0 : 2) | (disposeToBackground ? 1 : 0)));
  out.insert(out.end(), imageChunks.begin(), imageChunks.end());
  return out;
}

// Runs the tools on every call. The result keeps its chunk header and any padding, so it can go
// straight into AnmfPayload as the image.
std::vector<uint8_t> LosslessImageChunk(int width, int height) {
  const ScratchFolder& f = FixtureFolder();
  const std::string name = "lossless-" + std::to_string(width) + "x" + std::to_string(height);
  RunTool("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " gradient:red-blue " +
          Q(f.PathOf(name + ".png")));
  RunTool("cwebp -lossless " + Q(f.PathOf(name + ".png")) + " -o " + Q(f.PathOf(name + ".webp")));
  const std::vector<uint8_t> file = ReadFile(f.PathOf(name + ".webp"));
  // A simple lossless file: its one chunk follows the 12-byte RIFF header.
  return std::vector<uint8_t>(file.begin() + 12, file.end());
}
