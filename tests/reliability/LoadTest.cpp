// A host under load: 64 images decoded and drawn at once on 16 threads, each thread drawing
// into its own window port (also from inside its data callbacks, while the decode runs), and
// every object freed on another thread than the one that made it. Each image must come out
// exactly as in a serial run: the same outcome, the same frame, the same window. Built with
// ThreadSanitizer (scripts/tsan.sh), the run must report no race.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "PngFixtures.h"
#include "ReliabilityHarness.h"

namespace {

constexpr int kThreads = 16;
constexpr int kImages = 64;
constexpr SInt16 kWindowWidth = 320;
constexpr SInt16 kWindowHeight = 240;

struct TJob {
  std::string name;
  std::vector<uint8_t> file;
  SInt32 pieceSize;
  UInt32 displayFlags;
  Rect hostRect;
};

struct TJobResult {
  OSErr made = noErr;
  OSErr decoded = noErr;
  std::vector<OSErr> renderingDone;
  TFrameSnapshot frame;
  std::vector<uint8_t> window;  // the window's pixels after the final draw
};

std::vector<uint8_t> Noise(uint32_t width, uint32_t height, int colorType, bool interlaced, uint32_t seed) {
  TPngFixture fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.colorType = colorType;
  fixture.interlaced = interlaced;
  fixture.sample = [seed](uint32_t x, uint32_t y, int c) { return uint16_t(NoiseByte(x, y, c, seed)); };
  return MakePng(fixture);
}

// Photos, PngSuite files of many kinds, noise images with and without alpha and interlace,
// and a few cut short, in pieces of several sizes, drawn with assorted placements.
std::vector<TJob> MakeJobs() {
  const std::vector<std::string> suite = ValidSuiteNames();
  const std::vector<uint8_t> photo = CorpusPhoto();
  const UInt32 flagSets[] = {
      0, kDisplayScale, kDisplayScale | kDisplayKeepProportions | kDisplayCenterHorizontally | kDisplayCenterVertically,
      kDisplayAlignRight | kDisplayAlignBottom};
  const SInt32 pieces[] = {0, 1000, 4096, 77};
  std::vector<TJob> jobs;
  for (int i = 0; i < kImages; ++i) {
    TJob job;
    switch (i % 8) {
      case 0:
        job.name = "corpus photo";
        job.file = photo;
        break;
      case 1:
        job.name = "noise RGBA interlaced";
        job.file = Noise(180, 120, 6, true, uint32_t(i));
        break;
      case 2:
        job.name = "noise RGB";
        job.file = Noise(200, 150, 2, false, uint32_t(i));
        break;
      case 3:
        job.name = "photo cut short";
        job.file.assign(photo.begin(), photo.begin() + ptrdiff_t(photo.size() * size_t(i + 8) / 100));
        break;
      default:
        job.name = suite[size_t(i * 7) % suite.size()];
        job.file = SuiteFile(job.name);
        break;
    }
    // Files within one cache window come whole: piecewise delivery of those is the delivery
    // tests' matter.
    job.pieceSize = job.file.size() > 4096 ? pieces[i % 4] : 0;
    job.displayFlags = flagSets[(i / 4) % 4];
    job.hostRect = {SInt16(i % 5), SInt16(i % 7), SInt16(kWindowHeight - i % 3), SInt16(kWindowWidth - i % 11)};
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// One thread's window port, current on that thread while it draws.
class TThreadWindow {
 public:
  TThreadWindow() {
    const Point position = {0, 0};
    fMade = QelNewWindowPort(kWindowWidth, kWindowHeight, 16, position, &fPort);
  }
  ~TThreadWindow() {
    if (fPort != nullptr) QelDisposeWindowPort(fPort);
  }
  TThreadWindow(const TThreadWindow&) = delete;
  TThreadWindow& operator=(const TThreadWindow&) = delete;

  OSErr Made() const { return fMade; }

  // Fills the window with grey, then lets the object draw into it.
  void Draw(QelPluginRef object, const Rect& hostRect) {
    SetPort(fPort);
    const Rect all = {0, 0, kWindowHeight, kWindowWidth};
    const RGBColor grey = {0x8000, 0x8000, 0x8000};
    RGBBackColor(&grey);
    EraseRect(&all);
    BackColor(whiteColor);
    PngBundle().DisplayObject(object, &hostRect, 0);
  }

  // A draw while the decode runs: what is drawn depends on how far it has come.
  void DrawProgress(QelPluginRef object, const Rect& hostRect) {
    SetPort(fPort);
    PngBundle().DisplayObject(object, &hostRect, 0);
  }

  std::vector<uint8_t> Pixels() const {
    PixMapHandle pixMap = GetPortPixMap(fPort);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
    const size_t rowBytes = size_t(GetPixRowBytes(pixMap));
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kWindowHeight; ++y)
      pixels.insert(pixels.end(), base + y * rowBytes, base + y * rowBytes + size_t(kWindowWidth) * 2);
    return pixels;
  }

 private:
  CGrafPtr fPort = nullptr;
  OSErr fMade = noErr;
};

// Makes the object, decodes it (drawing progressively from inside every tenth data call),
// draws it whole and reads everything back. The object is returned for someone to free.
QelPluginRef RunJob(const TJob& job, TThreadWindow& window, TJobResult& result) {
  PluginBundle& bundle = PngBundle();
  TestHost host(job.file);
  host.pieceSize = job.pieceSize;
  QelPluginRef object = nullptr;
  result.made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
  if (result.made != noErr) return nullptr;
  host.Attach(object);
  bundle.SetObjectDisplayFlags(object, job.displayFlags | kDisplayProgressive);
  host.onGetData = [&](TestHost& h) {
    if (h.dataCalls.size() % 10 == 9) window.DrawProgress(object, job.hostRect);
  };
  result.decoded = bundle.DecodeObject(object);
  host.onGetData = nullptr;
  bundle.SetObjectDisplayFlags(object, job.displayFlags);
  window.Draw(object, job.hostRect);
  result.window = window.Pixels();
  result.frame = SnapshotFrame(object);
  host.Detach();
  result.renderingDone = host.renderingDone;
  return object;
}

TEST(Load, SixtyFourImagesOnSixteenThreadsComeOutAsInASerialRun) {
  const std::vector<TJob> jobs = MakeJobs();
  const TAllCounts before = AllLiveCounts();

  std::vector<TJobResult> serial(jobs.size());
  {
    TThreadWindow window;
    ASSERT_EQ(window.Made(), noErr);
    for (size_t i = 0; i < jobs.size(); ++i) PngBundle().FreeObject(RunJob(jobs[i], window, serial[i]));
  }
  ASSERT_EQ(AllLiveCounts(), before);
  // The jobs cover what the load is meant to mix.
  int decodedWhole = 0;
  int endedEarly = 0;
  for (const TJobResult& r : serial) {
    decodedWhole += r.decoded == noErr;
    endedEarly += r.decoded == kQelErrDataEnded;
  }
  ASSERT_GE(decodedWhole, kImages / 2);
  ASSERT_GE(endedEarly, 4);

  // Each thread takes the next job; the object it made goes to the next thread's inbox, which
  // that thread frees when it next looks, or at its end.
  std::vector<TJobResult> parallel(jobs.size());
  std::atomic<size_t> next{0};
  std::mutex inboxMutex;
  std::vector<std::vector<QelPluginRef>> inboxes(kThreads);
  std::atomic<int> windowFailures{0};
  std::atomic<int> freedElsewhere{0};
  auto freeInbox = [&](int thread) {
    std::vector<QelPluginRef> mine;
    {
      std::lock_guard<std::mutex> lock(inboxMutex);
      mine.swap(inboxes[size_t(thread)]);
    }
    for (QelPluginRef object : mine) PngBundle().FreeObject(object);
    freedElsewhere += int(mine.size());
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TThreadWindow window;
      if (window.Made() != noErr) {
        ++windowFailures;
        return;
      }
      for (size_t i = next++; i < jobs.size(); i = next++) {
        freeInbox(t);
        QelPluginRef object = RunJob(jobs[i], window, parallel[i]);
        std::lock_guard<std::mutex> lock(inboxMutex);
        inboxes[size_t((t + 1) % kThreads)].push_back(object);
      }
      freeInbox(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) freeInbox(t);  // what arrived after a thread had finished

  EXPECT_EQ(windowFailures.load(), 0);
  EXPECT_EQ(freedElsewhere.load(), kImages);
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i) + ": " + jobs[i].name);
    EXPECT_EQ(parallel[i].decoded, serial[i].decoded);
    EXPECT_EQ(parallel[i].renderingDone, serial[i].renderingDone);
    EXPECT_TRUE(parallel[i].frame.frame == serial[i].frame.frame)
        << FirstDifference(parallel[i].frame.frame, serial[i].frame.frame);
    EXPECT_TRUE(parallel[i].window == serial[i].window) << "the window differs from the serial run's";
  }
  EXPECT_EQ(AllLiveCounts(), before);
}

}  // namespace
