// qelbench: the plug-in's decode, display and memory against libpng, the peers, pixman and
// memcpy, printed as one table with every target and its PASS or FAIL.
//
//   qelbench [--rounds N] [--min-time SECONDS] [--markdown] [--only decode|animation|display|memory|gif|jpeg|webp]
//            [--bundle PATH] [--qelhost PATH] [CORPUS_DIR]
//   qelbench --repeat WHAT --file NAME [--seconds S] [CORPUS_DIR]     (a loop for profilers)
//
// The corpus defaults to the shared corpus beside the repository; the bundle and qelhost to
// the ones of this build tree. Exit status: 0 when every target passed, 1 when one failed or
// could not be measured, 2 for a usage error or an empty corpus.
#include "AnimationBench.h"
#include "BenchTimer.h"
#include "Corpus.h"
#include "DecodeBench.h"
#include "DecodeStages.h"
#include "DisplayBench.h"
#include "GifBench.h"
#include "JpegBench.h"
#include "MemoryBench.h"
#include "PluginHarness.h"
#include "Repeat.h"
#include "ReportTable.h"
#include "Targets.h"
#include "WebPBench.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Holds the settings of one run. ParseOptions overwrites what the command line names, every other
// member keeps the default written here, and main then only reads the result.
struct TOptions {
  qelbench::TimingOptions timing;
  bool markdown = false;
  std::string only;
  // A non-empty repeat makes main run the profiling loop instead of the benches; repeatFile must
  // then equal the name of a corpus image.
  std::string repeat, repeatFile;
  double repeatSeconds = 5;
  std::string corpus = qelbench::DefaultCorpusDir();
  // The macro has to expand to a string literal, since the path is joined to it at compile time.
  // --bundle replaces this path alone; the GIF, WebP and JPEG bundles below have no option and
  // stay with the build tree.
  std::string bundle = QEL_BINARY_DIR "/bundles/QelPng.bundle";
  std::string gifBundle = QEL_BINARY_DIR "/bundles/QelGif.bundle";
  std::string webpBundle = QEL_BINARY_DIR "/bundles/QelWebP.bundle";
  std::string jpegBundle = QEL_BINARY_DIR "/bundles/QelJpeg.bundle";
  std::string qelhost = QEL_BINARY_DIR "/bin/qelhost";
};

// Returns the usage-error status, so that main can print the text and exit in one statement.
int Usage() {
  std::fprintf(
      stderr,
      "usage: qelbench [--rounds N] [--min-time SECONDS] [--markdown] [--only "
      "decode|animation|display|memory|gif|jpeg|webp]\n"
      "                [--bundle PATH] [--qelhost PATH] [CORPUS_DIR]\n"
      "       qelbench --repeat plug-in|reference|display|display-mask|display-bands|display32|display32-bands|\n"
      "                display32-parts|jpeg-plug-in|jpeg-turbo --file NAME [--seconds S] [CORPUS_DIR]\n");
  return 2;
}

// Fills options from left to right, so a repeated option or a second directory replaces the
// earlier one. False means main prints the usage text and stops, whatever was stored by then.
bool ParseOptions(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Captures i by reference and moves it onto the value, so that the loop's own ++i steps past
    // it. For "--rounds 9" at i = 1 it returns argv[2] and leaves i at 2, and the loop goes on at
    // 3. Null means the option was the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--markdown") {
      options.markdown = true;
    } else if (arg == "--rounds" || arg == "--min-time" || arg == "--only" || arg == "--bundle" || arg == "--qelhost" ||
               arg == "--repeat" || arg == "--file" || arg == "--seconds") {
      const char* v = value();
      if (!v) return false;
      if (arg == "--repeat")
        options.repeat = v;
      else if (arg == "--file")
        options.repeatFile = v;
      else if (arg == "--seconds")
        options.repeatSeconds = std::atof(v);
      else if (arg == "--rounds")
        options.timing.rounds = std::atoi(v);
      else if (arg == "--min-time")
        options.timing.minRunSeconds = std::atof(v);
      else if (arg == "--only")
        options.only = v;
      else if (arg == "--bundle")
        options.bundle = v;
      else
        options.qelhost = v;
    } else if (!arg.empty() && arg[0] == '-') {
      // An unknown option must not be mistaken for the corpus directory, which is the only
      // argument taken without a dash.
      return false;
    } else {
      options.corpus = arg;
    }
  }
  // Also catches text that is no number, because atoi turns it into 0.
  if (options.timing.rounds < 7) {
    std::fprintf(stderr, "qelbench: at least 7 rounds are needed for a median\n");
    return false;
  }
  // An empty name stands for every bench. A misspelt one is refused here, as otherwise it would
  // match none of main's conditions and the run would measure nothing.
  return options.only.empty() || options.only == "decode" || options.only == "animation" || options.only == "display" ||
         options.only == "memory" || options.only == "gif" || options.only == "jpeg" || options.only == "webp";
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(argc, argv, options)) return Usage();
  std::vector<qelbench::CorpusImage> corpus = qelbench::LoadCorpus(options.corpus);
  if (corpus.empty()) {
    std::fprintf(stderr, "qelbench: no PNG files in %s\n", options.corpus.c_str());
    return 2;
  }

  // Stays null for the benches that take a bundle path or need no loaded PNG bundle. A bundle that
  // fails to load is still passed on as a non-null pointer, after a message, and the run
  // continues.
  std::unique_ptr<qelbench::PluginBundle> bundle;
  if (options.only != "memory" && options.only != "gif" && options.only != "jpeg" && options.only != "webp") {
    bundle = std::make_unique<qelbench::PluginBundle>(options.bundle);
    if (!bundle->Loaded()) std::fprintf(stderr, "qelbench: plug-in not measured: %s\n", bundle->Error().c_str());
  }
  // Profiling comes before any table or tally exists: the first image with the exact name is
  // looped over, and the loop's result becomes the exit status.
  if (!options.repeat.empty()) {
    for (const qelbench::CorpusImage& image : corpus)
      if (image.name == options.repeatFile)
        return qelbench::RepeatForProfile(options.repeat, image, bundle.get(), options.jpegBundle,
                                          options.repeatSeconds);
    std::fprintf(stderr, "qelbench: --file: no %s in %s\n", options.repeatFile.c_str(), options.corpus.c_str());
    return 2;
  }

  qelbench::ReportTable table;
  qelbench::TargetTally tally;
  if (options.only.empty() || options.only == "decode") {
    qelbench::RunDecodeBench(corpus, bundle.get(), options.timing, table, tally);
    // The stages get no tally, so their rows cannot change the exit status.
    qelbench::RunDecodeStages(qelbench::StageImages(corpus), bundle.get(), options.timing, table);
  }
  // "decode" brings the animation bench along, while "animation" runs it alone.
  if (options.only.empty() || options.only == "decode" || options.only == "animation")
    qelbench::RunAnimationBench(corpus, bundle.get(), options.timing, table, tally);
  if (options.only.empty() || options.only == "display") {
    qelbench::RunDisplayBench(qelbench::DisplayFrames(corpus), bundle.get(), options.timing, table, tally);
    // The 32-bit display bench gets the paths of the JPEG and WebP bundles besides the PNG bundle
    // already loaded.
    qelbench::RunDisplay32Bench(qelbench::DisplayFrames(corpus), options.jpegBundle, options.webpBundle, options.timing,
                                table, tally);
  }
  if (options.only.empty() || options.only == "gif")
    qelbench::RunGifBench(options.gifBundle, QEL_SOURCE_DIR "/samples/kodim23.png", options.timing, table, tally);
  if (options.only.empty() || options.only == "jpeg")
    qelbench::RunJpegBench(corpus, options.jpegBundle, options.timing, table, tally);
  if (options.only.empty() || options.only == "webp")
    qelbench::RunWebPBench(options.webpBundle, corpus, options.timing, table, tally);
  if (options.only.empty() || options.only == "memory") {
    // This bench is handed paths to programs and to the bundle, not the bundle object, which is
    // null under --only memory.
    qelbench::MemoryPrograms programs;
    programs.qelhost = options.qelhost;
    programs.libpngProbe = QEL_LIBPNG_RSS_PROBE;
    programs.peakRss = QEL_PEAK_RSS;
    programs.pluginProbe = QEL_PLUGIN_RSS_PROBE;
    programs.bundle = options.bundle;
    programs.scratchDir = std::filesystem::temp_directory_path().string();
    qelbench::RunMemoryBench(corpus, programs, table, tally);
  }

  // Printed once all measuring is over, directly above the table. The minimum run time is kept in
  // seconds and shown in milliseconds: 0.05 prints as 50.
  std::printf(
      "Qel PNG plug-in benchmark: corpus %s (%zu files); thread CPU time, median of %d rounds, runs of at "
      "least %.0f ms; libpng %s\n\n",
      options.corpus.c_str(), corpus.size(), options.timing.rounds, options.timing.minRunSeconds * 1000,
      png_get_libpng_ver(nullptr));
  table.Print(stdout, options.markdown);
  std::printf("\ntargets: %d passed, %zu failed, %zu not measured\n", tally.Passed(), tally.Failed().size(),
              tally.Unmeasured().size());
  for (const std::string& what : tally.Failed()) std::printf("  FAIL %s\n", what.c_str());
  for (const std::string& what : tally.Unmeasured()) std::printf("  n/a  %s\n", what.c_str());
  // An unmeasured target counts like a failed one: 10 passed, 0 failed and 1 not measured still
  // gives 1.
  return tally.Failed().empty() && tally.Unmeasured().empty() ? 0 : 1;
}
