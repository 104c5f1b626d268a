// qelhost as a Unix tool: --version on every command, -o - writing the data alone to standard
// output, info's account of the file's header and chunks (held against ImageMagick's identify
// and an independent chunk walk), a progress line on a terminal only, and a clear refusal when
// a pipe's bytes have nowhere to go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "OutputFiles.h"
#include "PngFixtures.h"
#include "TestData.h"

namespace {

std::string SuitePath(const std::string& name) { return TestDataPath("pngsuite/" + name + ".png"); }

std::string SamplePath(const std::string& name) { return std::string(QEL_SOURCE_DIR) + "/samples/" + name; }

TProcessResult Qelhost(std::vector<std::string> args, const TStdin* input = nullptr) {
  args.insert(args.begin(), QelhostPath());
  return RunProcess(args, input);
}

// The value of "NAME: value" in info's output, or "" when the line is missing.
std::string Field(const std::string& out, const std::string& name) {
  const std::string key = "\n" + name + ": ";
  const size_t at = ("\n" + out).find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() - 1;
  return out.substr(start, out.find('\n', start) - start);
}

TEST(QelhostVersion, EveryCommandTellsTheVersion) {
  const std::string expected = "qelhost " QEL_PROJECT_VERSION "\n";
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"--version"},
                                             {"info", "--version"},
                                             {"frame", "--version"},
                                             {"render", "--version"},
                                             {"pict", "--version"},
                                             {"drag", "--version"},
                                             {"frame", SamplePath("kodim23.png"), "--version"}}) {
    const TProcessResult result = Qelhost(args);
    EXPECT_EQ(result.status, 0) << args[0];
    EXPECT_EQ(result.out, expected) << args[0];
    EXPECT_EQ(result.err, "") << args[0];
  }
}

// The bytes on standard output are the file -o FILE writes; what the command prints goes to
// standard error then, so that the pipe carries the data alone.
TEST(QelhostStandardOutput, DashWritesTheDataAloneToStandardOutput) {
  const TScratchDir scratch("stdout");
  struct TCase {
    std::vector<std::string> args;
    const char* report;  // a line the command prints, "" for none
  };
  const std::string image = SuitePath("basn6a08");
  for (const TCase& c : std::vector<TCase>{{{"frame", image}, ""},
                                           {{"render", "--background", "#336699", image}, "window: "},
                                           {{"pict", image}, ""},
                                           {{"drag", image}, "flavor 1: "}}) {
    const std::string file = scratch.Path() + "/" + c.args[0] + ".out";
    std::vector<std::string> toFile = c.args, toStdout = c.args;
    toFile.insert(toFile.end(), {"-o", file});
    toStdout.insert(toStdout.end(), {"-o", "-"});
    const TProcessResult written = Qelhost(toFile);
    ASSERT_EQ(written.status, 0) << c.args[0] << ": " << written.err;
    const TProcessResult piped = Qelhost(toStdout);
    ASSERT_EQ(piped.status, 0) << c.args[0] << ": " << piped.err;
    const std::vector<uint8_t> bytes = ReadFile(file);
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == piped.out) << c.args[0] << ": standard output differs";
    EXPECT_FALSE(std::filesystem::exists("-"));
    if (*c.report != '\0') {
      EXPECT_NE(written.out.find(c.report), std::string::npos) << c.args[0];
      EXPECT_NE(piped.err.find(c.report), std::string::npos) << c.args[0] << ": " << piped.err;
    }
  }
  const TProcessResult both = Qelhost({"render", "--filmstrip", "-", image, "-o", "-"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("only one output can be standard output"), std::string::npos) << both.err;
}

// Bit depth, colour type and interlace as identify reads them from the header; the gamma as
// identify reads gAMA.
TEST(QelhostInfoHeader, HeaderFieldsAgreeWithIdentify) {
  const std::string identify = FindProgram("identify");
  if (identify.empty()) GTEST_SKIP() << "ImageMagick's identify is not installed";
  for (const std::string& name :
       {SuitePath("basn0g01"), SuitePath("basn0g16"), SuitePath("basi2c08"), SuitePath("basn3p04"),
        SuitePath("basi4a16"), SuitePath("basn6a08"), SuitePath("tbbn3p08"), SamplePath("kodim23.png"),
        SamplePath("interlaced-rgba.png")}) {
    const TProcessResult info = Qelhost({"info", name});
    ASSERT_EQ(info.status, 0) << name << ": " << info.err;
    const TProcessResult reference = RunProcess(
        {identify, "-format", "%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig] %[interlace] %[gamma]\n", name});
    ASSERT_EQ(reference.status, 0) << reference.err;
    int depth = 0, type = 0;
    char interlace[32] = "";
    double gamma = 0;
    ASSERT_EQ(std::sscanf(reference.out.c_str(), "%d %d %31s %lf", &depth, &type, interlace, &gamma), 4)
        << reference.out;
    EXPECT_EQ(Field(info.out, "bit depth"), std::to_string(depth)) << name;
    EXPECT_EQ(Field(info.out, "colour type").substr(0, 2), std::to_string(type) + " ") << name;
    EXPECT_EQ(Field(info.out, "interlace"), std::string(interlace) == "None" ? "none" : "Adam7") << name;
    const std::string ourGamma = Field(info.out, "gamma");
    EXPECT_NEAR(std::atof(ourGamma.c_str()), gamma, 1e-4) << name << ": " << ourGamma;
  }
}

// The chunk list as an independent walk finds it, consecutive chunks of one type counted
// together; read the same from a pipe; and a file cut inside a chunk says so.
TEST(QelhostInfoChunks, ChunkListFollowsTheFile) {
  const TScratchDir scratch("chunks");
  TPngFixture fixture;
  fixture.width = 300;
  fixture.height = 200;
  fixture.gamma = 0.45455;
  fixture.sample = [](uint32_t x, uint32_t y, int c) { return NoiseByte(x, y, c, 7); };
  std::vector<uint8_t> png = MakePng(fixture);
  png = InsertChunk(png, "tEXt", std::vector<uint8_t>{'K', 'e', 'y', 0, 'v'}, "IDAT");
  png = InsertChunk(png, "prVt", std::vector<uint8_t>(100000, 0x5A), "IDAT");
  const std::string path = scratch.Path() + "/chunks.png";
  WriteFile(path, png);

  std::string expected;
  const std::vector<TChunk> chunks = ListChunks(png);
  for (size_t i = 0; i < chunks.size();) {
    size_t j = i;
    uint64_t bytes = 0;
    for (; j < chunks.size() && chunks[j].type == chunks[i].type; ++j) bytes += chunks[j].length;
    expected += (i == 0 ? "" : ", ") + chunks[i].type +
                (j - i == 1 ? " " + std::to_string(bytes)
                            : " x " + std::to_string(j - i) + " (" + std::to_string(bytes) + " bytes)");
    i = j;
  }
  ASSERT_GE(chunks.size(), 6u);

  const TProcessResult fromFile = Qelhost({"info", path});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(Field(fromFile.out, "chunks"), expected);
  EXPECT_EQ(Field(fromFile.out, "gamma"), "0.45455 (gAMA 45455)");
  const TStdin pipe{png, 7000, 0};
  const TProcessResult fromPipe = Qelhost({"info", "-"}, &pipe);
  EXPECT_EQ(fromPipe.out.substr(fromPipe.out.find('\n')), fromFile.out.substr(fromFile.out.find('\n')));

  std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<long>(FirstIdatData(png) + 10));
  const std::string cutPath = scratch.Path() + "/cut.png";
  WriteFile(cutPath, cut);
  const TProcessResult cutInfo = Qelhost({"info", cutPath});
  EXPECT_EQ(cutInfo.status, 1);
  const std::string list = Field(cutInfo.out, "chunks");
  EXPECT_NE(list.find("IDAT "), std::string::npos) << list;
  EXPECT_NE(list.find("(the data end inside the IDAT chunk)"), std::string::npos) << list;
}

// Writes the file into the named pipe in pieces over about `seconds`.
void FeedSlowly(const std::string& fifo, const std::vector<uint8_t>& bytes, double seconds) {
  const int fd = open(fifo.c_str(), O_WRONLY);
  if (fd < 0) return;
  const size_t pieces = 20;
  const size_t piece = (bytes.size() + pieces - 1) / pieces;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / pieces));
  }
  close(fd);
}

// Runs qelhost with its standard output and error on a new terminal; answers what it wrote
// there and its exit status.
std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& args) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string text;
  if (pid < 0) return {text, -1};
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    text.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A decode that waits more than half a second for its data shows a progress line on a
// terminal, erased when the decode ends; into a pipe it writes nothing of the kind.
TEST(QelhostProgress, ShownOnATerminalOnlyWhenTheDecodeIsSlow) {
  const TScratchDir scratch("progress");
  const std::string fifo = scratch.Path() + "/slow.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<uint8_t> bytes = ReadFile(SamplePath("kodim23.png"));

  std::thread terminalFeeder(FeedSlowly, fifo, bytes, 1.2);
  const auto [screen, status] = RunOnTerminal({QelhostPath(), "info", fifo});
  terminalFeeder.join();
  EXPECT_EQ(status, 0) << screen;
  EXPECT_NE(screen.find("\rqelhost: " + fifo + ": decoding "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\r\033[K"), std::string::npos) << "the line is erased at the end";
  EXPECT_NE(screen.find("outcome: 0 (success)"), std::string::npos) << screen;

  std::thread pipeFeeder(FeedSlowly, fifo, bytes, 1.2);
  const TProcessResult piped = Qelhost({"info", fifo});
  pipeFeeder.join();
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

// A writer that has written a whole file and then keeps the pipe open (for 4 s here) does not
// hold up the answer: every bundle decodes what has arrived, and the host answers it at once.
TEST(QelhostPipe, AWriterThatPausesAfterTheFileDoesNotHoldUpTheAnswer) {
  const char* samples[] = {"spinner.png", "spinner.gif", "kodim07-baseline.jpg", "spinner.webp"};
  std::vector<std::future<TProcessResult>> runs;
  for (const char* name : samples) {
    runs.push_back(std::async(std::launch::async, [name] {
      TStdin input{ReadFile(SamplePath(name)), 0, 0};
      input.holdOpenMicros = 4'000'000;
      return RunProcess({QelhostPath(), "info", "-"}, &input);
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(samples[i]);
    const TProcessResult result = runs[i].get();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("outcome: 0 (success)"), std::string::npos) << result.out;
    EXPECT_LT(result.seconds, 2.0) << "the host waited for the writer to close";
  }
}

// A pipe's bytes are kept in a temporary file; when none can be made the host says so before
// it starts, with status 2.
TEST(QelhostPipe, NoTemporaryFolderIsAClearRefusal) {
  const TProcessResult result = RunProcess({"/bin/sh", "-c", "cat \"$1\" | TMPDIR=/nonexistent/qelhost \"$0\" info -",
                                            QelhostPath(), SamplePath("kodim23.png")});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("-: cannot make a temporary file in /nonexistent/qelhost"), std::string::npos)
      << result.err;
}

// An output that refuses its bytes (a device that is always full, made in the scratch
// folder) is a clear failure of every command that writes one, and the host removes only a
// file it made: the device the user named stays.
TEST(QelhostOutput, AnOutputThatRefusesItsBytesIsReportedAndLeftInPlace) {
  const TScratchDir scratch("full-output");
  const std::string device = scratch.Path() + "/full";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here (needs the right to)";
  const std::string input = SamplePath("transparency.png");
  const std::vector<std::vector<std::string>> cases = {
      {"frame", input, "-o", device},
      {"render", input, "-o", device},
      {"render", input, "-o", scratch.Path() + "/out.png", "--filmstrip", device},
      {"pict", input, "-o", device},
      {"drag", input, "-o", device},
      {"animate", input, "-o", device},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const TProcessResult result = Qelhost(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("qelhost: " + device + ": cannot write: "), std::string::npos) << result.err;
    struct stat info;
    ASSERT_EQ(stat(device.c_str(), &info), 0) << "the device was removed";
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

}  // namespace

namespace {

// Runs qelhost through the shell, so that its standard streams can be redirected or closed.
TProcessResult QelhostInShell(const std::string& redirect, const std::vector<std::string>& args) {
  std::string command = "exec \"$0\"";
  for (size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
  std::vector<std::string> argv = {"/bin/sh", "-c", command + " " + redirect, QelhostPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

// Lines lost on their way to standard output (a device that is always full, a closed stream)
// are a failure with a message, never a success; a command that prints nothing there is not
// hurt by it.
TEST(QelhostStandardOutput, LinesThatCannotBeWrittenFailTheCommand) {
  const TScratchDir scratch("lost-output");
  const std::string input = SamplePath("spinner.gif");
  const std::string out = scratch.Path() + "/out.png";
  const std::vector<std::vector<std::string>> cases = {
      {"info", input},
      {"animate", input, "-o", out},
      {"render", input, "-o", out},
      {"drag", input, "-o", out},
      {"--help"},
      {"--version"},
      {"info", "--help"},
  };
  for (const char* redirect : {">/dev/full", ">&-"}) {
    for (const std::vector<std::string>& args : cases) {
      SCOPED_TRACE(std::string(redirect) + " " + args[0]);
      const TProcessResult result = QelhostInShell(redirect, args);
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_NE(result.err.find("qelhost: standard output: cannot write: "), std::string::npos) << result.err;
    }
    SCOPED_TRACE(std::string(redirect) + " frame");
    const TProcessResult frame = QelhostInShell(redirect, {"frame", input, "-o", out});
    EXPECT_EQ(frame.status, 0) << frame.err;
    EXPECT_EQ(frame.err, "");
  }
}

// With standard input closed, the read error is named, not taken for data no bundle knows.
TEST(QelhostPipe, AClosedStandardInputIsAReadError) {
  const TProcessResult result = QelhostInShell("<&-", {"info", "-"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("qelhost: -: cannot read: Bad file descriptor"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("no bundle"), std::string::npos) << result.err;
}

// A strip too large to write is refused before anything is played or written; one within the
// limit holds every snapshot; --each into a folder that does not exist leaves no strip behind.
TEST(QelhostAnimate, StripsAreBoundedAndAFailedEachLeavesNoStrip) {
  const TScratchDir scratch("animate-bounds");
  const std::string strip = scratch.Path() + "/strip.png";
  const std::string input = SamplePath("spinner.png");  // 8 frames of 48 x 48, looping for ever

  const TProcessResult huge = Qelhost({"animate", "--passes", "1000", "--window", "200x200", input, "-o", strip});
  EXPECT_EQ(huge.status, 2);
  EXPECT_NE(huge.err.find("a strip of 8000 snapshots of 200 x 200 pixels would be 1631996 pixels wide"),
            std::string::npos)
      << huge.err;
  EXPECT_EQ(huge.out.find("frames shown"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(strip));

  const TProcessResult wide = Qelhost({"animate", "--passes", "1000", input, "-o", strip});
  EXPECT_EQ(wide.status, 0) << wide.err;
  EXPECT_NE(wide.out.find("frames shown: 8000\n"), std::string::npos);
  const TRgbaFile written = ReadOutput(strip);
  ASSERT_TRUE(written.ok);
  EXPECT_EQ(written.width, 8000 * 48 + 7999 * 4);
  EXPECT_EQ(written.height, 48);
  std::filesystem::remove(strip);

  const TProcessResult each = Qelhost({"animate", input, "-o", strip, "--each", scratch.Path() + "/missing/frame"});
  EXPECT_EQ(each.status, 2);
  EXPECT_NE(each.err.find("missing/frame-000.png: cannot write"), std::string::npos) << each.err;
  EXPECT_FALSE(std::filesystem::exists(strip));
}

}  // namespace

namespace {

// A pipe that goes on for ever after the image (a GIF followed by /dev/zero) is read only as
// far as the decoder and info's own walk of a PNG's chunks ask: the command ends on its own.
TEST(QelhostPipe, AnEndlessPipeAfterTheImageIsNotReadToItsEnd) {
  const TProcessResult result = RunProcess(
      {"/bin/sh", "-c", "cat \"$1\" /dev/zero | timeout 30 \"$0\" info -", QelhostPath(), SamplePath("spinner.gif")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("outcome: 0 (success)"), std::string::npos) << result.out;
}

}  // namespace
