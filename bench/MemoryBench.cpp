/*
 * Measures memory by running each program as a child process through a wrapper that reports its
 * exit status and peak, then holds the excess over a baseline against a budget worked out from the
 * frame's pixels. RunMemoryBench picks the images from the corpus, gets each figure through
 * LeastOfThree, which calls RunChild up to three times, and turns the results into table rows and
 * tally entries. The baselines have to be measured first, because the later rows subtract them.
 * Peaks travel between the functions in KiB, while the budgets are summed in bytes and converted.
 * The output picture and the generated file live in the scratch folder and are removed at the end.
 */
#include "MemoryBench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "LargePng.h"

// POSIX leaves this declaration to the program; passing it to posix_spawn gives the child the
// benchmark's own environment.
extern char** environ;

namespace qelbench {

namespace {

// In bytes, like the frame sizes it is added to; the sum is divided by 1024 afterwards to compare
// with peaks in KiB.
constexpr double kSlackBytes = 2.0 * 1024 * 1024;
// The generated file far larger than its frame: the host may add no more than this to it.
constexpr double kLargeFileSlackBytes = 8.0 * 1024 * 1024;

struct TRun {
  // True only when the wrapper itself exited with 0 and its two numbers were read; the measured
  // program may still have failed, which status tells.
  bool started = false;
  int status = -1;   // exit status, or -1
  long peakKiB = 0;  // ru_maxrss of the child
};

// Runs a program through the peak-memory wrapper and reads back its exit status and peak
// resident memory.
TRun RunChild(const std::string& wrapper, const std::vector<std::string>& args) {
  TRun run;
  // posix_spawn wants an array of non-const pointers ended by null. The pointers borrow from
  // wrapper and args, which outlive the call, so nothing is copied.
  std::vector<char*> argv = {const_cast<char*>(wrapper.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, which is how the wrapper's report
  // gets back here.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading: while it stays open, read would wait for
  // more instead of returning 0 at the end of the output.
  close(fds[1]);
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while (!error && (n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(fds[0]);
  // After a failed spawn there is no child to wait for, so this returns before waitpid.
  if (error) return run;
  int status = 0;
  // Waiting comes after the pipe is drained, so that a child with much output cannot block on a
  // full pipe while the parent waits for it.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  // The text has to begin with the exit status and the peak: "0 20480" gives status 0 and 20480
  // KiB. Both must parse for the run to count.
  if (std::sscanf(text.c_str(), "%d %ld", &run.status, &run.peakKiB) == 2) run.started = true;
  return run;
}

// The smallest of three runs: the peak is a property of the program, and the least one is
// the least disturbed by the machine.
TRun LeastOfThree(const std::string& wrapper, const std::vector<std::string>& args) {
  TRun best;
  for (int i = 0; i < 3; ++i) {
    TRun run = RunChild(wrapper, args);
    // One run that could not be measured makes the whole result unmeasured. A program that ran but
    // exited with an error still counts here, so callers check status themselves.
    if (!run.started) return run;
    if (!best.started || run.peakKiB < best.peakKiB) best = run;
  }
  return best;
}

// Takes KiB, not bytes: 20480 becomes "20.00".
std::string MiB(double kib) { return Fixed(kib / 1024.0, 2); }

}  // namespace

void RunMemoryBench(const std::vector<CorpusImage>& corpus, const MemoryPrograms& programs, ReportTable& table,
                    TargetTally& tally) {
  table.Section("MEMORY: peak resident MiB (least of 3 runs); over = peak - the program's empty-process baseline",
                {"image", "program", "peak", "baseline", "over", "budget", "B/px", "target", "result"});
  const CorpusImage* largest = nullptr;
  const CorpusImage* largestAlpha = nullptr;
  const CorpusImage* smallest = nullptr;
  for (const CorpusImage& image : corpus) {
    // Among images with equal pixel counts the one with the most file bytes wins, so the twin
    // looked for below never has a larger file than this one.
    if (!largest || image.Pixels() > largest->Pixels() ||
        (image.Pixels() == largest->Pixels() && image.bytes.size() > largest->bytes.size()))
      largest = &image;
    if (image.HasAlphaChannel() && (!largestAlpha || image.Pixels() > largestAlpha->Pixels())) largestAlpha = &image;
    if (!smallest || image.Pixels() < smallest->Pixels()) smallest = &image;
  }
  // An empty corpus leaves the section with its header alone and records nothing in the tally.
  if (!largest) return;
  const std::string& wrap = programs.peakRss;
  std::string output = (std::filesystem::path(programs.scratchDir) / "qelbench-frame.png").string();
  bool haveHost = std::filesystem::exists(programs.qelhost);
  // The empty process: each program started with nothing to do (qelhost prints its usage).
  TRun hostBaseline = haveHost ? LeastOfThree(wrap, {programs.qelhost}) : TRun{};
  TRun probeBaseline = LeastOfThree(wrap, {programs.libpngProbe});
  TRun pluginBaseline = LeastOfThree(wrap, {programs.pluginProbe});

  std::vector<const CorpusImage*> images = {largest};
  // Skipped when the largest image is itself the largest with alpha, so that it is not measured
  // and judged twice.
  if (largestAlpha && largestAlpha != largest) images.push_back(largestAlpha);
  for (const CorpusImage* image : images) {
    double pixels = double(image->Pixels());
    bool mask = image->HasAlphaChannel();
    // Two bytes per pixel for the frame and two more for the mask, plus the slack. A 3840 x 2160
    // image gets 8294400 x 2 + 2097152 bytes, or 17.82 MiB, without alpha and 33.64 MiB with it.
    double budgetKiB = (pixels * (mask ? 4 : 2) + kSlackBytes) / 1024.0;
    std::string label = image->name + " " + std::to_string(image->width) + "x" + std::to_string(image->height);
    std::string goal = std::string("over <= frame") + (mask ? " + mask" : "") + " + 2 MiB";

    // kTarget: the row the target is judged on; kDiagnostic: the same budget shown for the
    // decode alone; kYardstick: the libpng program, which keeps 8-bit RGBA by design.
    enum class TUse { kTarget, kDiagnostic, kYardstick };
    auto addRow = [&](const std::string& program, const TRun& run, const TRun& baseline, TUse use) {
      // The baseline needs only to have started: its exit status is ignored, since a program run
      // without arguments may well report an error.
      if (!run.started || run.status != 0 || !baseline.started) {
        table.Row({label, program, run.started ? "exit " + std::to_string(run.status) : "not run"});
        if (use == TUse::kTarget) tally.Record("n/a", "memory " + image->name);
        return;
      }
      // Both peaks are in KiB, hence the factor 1024 wherever this becomes bytes per pixel.
      double over = double(run.peakKiB - baseline.peakKiB);
      std::string verdict = over <= budgetKiB ? "PASS" : "FAIL";
      std::vector<std::string> row = {label, program, MiB(run.peakKiB), MiB(baseline.peakKiB), MiB(over)};
      if (use == TUse::kYardstick) {
        row.insert(row.end(), {"", Fixed(over * 1024 / pixels, 2)});
      } else {
        row.insert(row.end(), {MiB(budgetKiB), Fixed(over * 1024 / pixels, 2)});
        if (use == TUse::kTarget) {
          // Recording happens while the row is built, and the text Record returns fills the result
          // column. The diagnostic verdict below is put in brackets and stays out of the tally.
          row.insert(row.end(), {goal, tally.Record(verdict, "memory " + image->name + " (" + program + ")")});
        } else {
          row.insert(row.end(), {"(the decode alone)", "(" + verdict + ")"});
        }
      }
      table.Row(row);
    };
    if (haveHost) {
      addRow("qelhost frame", LeastOfThree(wrap, {programs.qelhost, "frame", image->path, "-o", output}), hostBaseline,
             TUse::kTarget);
      addRow("qelhost info", LeastOfThree(wrap, {programs.qelhost, "info", image->path}), hostBaseline,
             TUse::kDiagnostic);
    }
    addRow("plug-in, file read on demand", LeastOfThree(wrap, {programs.pluginProbe, programs.bundle, image->path}),
           pluginBaseline, TUse::kDiagnostic);
    addRow("libpng simplified", LeastOfThree(wrap, {programs.libpngProbe, image->path}), probeBaseline,
           TUse::kYardstick);
  }
  // The plug-in alone on two files of the same size whose bytes differ in number: a decode
  // that kept the file would peak higher on the larger one. Above the run on the smallest
  // image, what is left is the frame (and mask) per pixel.
  const CorpusImage* twin = nullptr;
  // The twin must match in alpha as well as in size, so that both decodes need the same frame and
  // mask and only the file bytes differ. The last match in the corpus is taken.
  for (const CorpusImage& image : corpus)
    if (&image != largest && image.width == largest->width && image.height == largest->height &&
        image.HasAlphaChannel() == largest->HasAlphaChannel())
      twin = &image;
  TRun big = LeastOfThree(wrap, {programs.pluginProbe, programs.bundle, largest->path});
  // Subtracting this run takes away the cost of the process and the loaded bundle, which both runs
  // share.
  TRun tiny = smallest ? LeastOfThree(wrap, {programs.pluginProbe, programs.bundle, smallest->path}) : TRun{};
  if (big.started && big.status == 0 && tiny.started && tiny.status == 0) {
    std::string note =
        "plug-in alone: " + Fixed(double(big.peakKiB - tiny.peakKiB) * 1024 / double(largest->Pixels()), 2) +
        " B/px above its run on " + smallest->name;
    if (twin) {
      TRun other = LeastOfThree(wrap, {programs.pluginProbe, programs.bundle, twin->path});
      // The peaks count as independent of the file when they differ by less than half the
      // difference in file bytes. With files of 8 and 2 MiB the limit is 3 MiB, so peaks 1000 KiB
      // apart pass.
      if (other.started && other.status == 0)
        note += "; peak " + MiB(double(big.peakKiB)) + " MiB with the " + std::to_string(largest->bytes.size() / 1024) +
                " KiB file and " + MiB(double(other.peakKiB)) + " MiB with the " +
                std::to_string(twin->bytes.size() / 1024) + " KiB file of the same size (" + twin->name + ")" +
                (std::labs(big.peakKiB - other.peakKiB) * 1024 <
                         long(std::labs(long(largest->bytes.size()) - long(twin->bytes.size()))) / 2
                     ? ": no copy of the file is held"
                     : ": the peak follows the file size");
    }
    table.Note(note);
  }
  if (!haveHost) {
    table.Note("qelhost: n/a (" + programs.qelhost + " does not exist)");
    // Leaves a trace of the unjudged target in the tally, since without the host no row above was
    // recorded there.
    tally.Record("n/a", "memory (no qelhost)");
  } else if (smallest) {
    TRun icon = LeastOfThree(wrap, {programs.qelhost, "frame", smallest->path, "-o", output});
    table.Note("qelhost: `frame` decodes and writes frame 0 as a PNG file, `info` only decodes; with " +
               smallest->name + " its peak is " + (icon.started ? MiB(icon.peakKiB) : "n/a") + " MiB");
  }
  if (haveHost) {
    // A file of 132 MiB whose frame is 6000 x 4000 at 2 bytes per pixel: read on demand, the
    // host's peak follows the frame and not the file.
    const LargePng large;
    const std::string path = (std::filesystem::path(programs.scratchDir) / "qelbench-large.png").string();
    const double pixels = double(large.width) * large.height;
    // 24000000 pixels x 2 + 8388608 bytes is 53.78 MiB, far below the file's 132 MiB, so a host
    // holding the whole file in resident memory would exceed it.
    const double budgetKiB = (pixels * 2 + kLargeFileSlackBytes) / 1024.0;
    const std::string label = "generated " + std::to_string(large.width) + "x" + std::to_string(large.height) +
                              " RGB, " + std::to_string(large.fileBytes >> 20) + " MiB file";
    if (!WriteLargePng(path, large)) {
      table.Row({label, "qelhost frame", "file not written"});
      tally.Record("n/a", "memory " + label);
    } else {
      // Only "frame" is judged and tallied; "info" shows the same budget for the decode alone. A
      // failed "frame" does not stop "info" from being tried.
      for (const char* command : {"frame", "info"}) {
        std::vector<std::string> args = {programs.qelhost, command, path};
        if (std::string(command) == "frame") args.insert(args.end(), {"-o", output});
        const TRun run = LeastOfThree(wrap, args);
        const std::string program = std::string("qelhost ") + command;
        if (!run.started || run.status != 0 || !hostBaseline.started) {
          table.Row({label, program, run.started ? "exit " + std::to_string(run.status) : "not run"});
          if (std::string(command) == "frame") tally.Record("n/a", "memory " + label);
          continue;
        }
        const double over = double(run.peakKiB - hostBaseline.peakKiB);
        const std::string verdict = over <= budgetKiB ? "PASS" : "FAIL";
        std::vector<std::string> row = {label,
                                        program,
                                        MiB(run.peakKiB),
                                        MiB(hostBaseline.peakKiB),
                                        MiB(over),
                                        MiB(budgetKiB),
                                        Fixed(over * 1024 / pixels, 2)};
        if (std::string(command) == "frame")
          row.insert(row.end(),
                     {"over <= frame + 8 MiB", tally.Record(verdict, "memory " + label + " (" + program + ")")});
        else
          row.insert(row.end(), {"(the decode alone)", "(" + verdict + ")"});
        table.Row(row);
      }
    }
    // The error_code form keeps a failed removal from throwing and ending the benchmark.
    std::error_code removed;
    std::filesystem::remove(path, removed);
  }
  std::error_code ec;
  std::filesystem::remove(output, ec);
}

}  // namespace qelbench
