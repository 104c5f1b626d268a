// qelhost end to end, run as a process: frame and info on files and on a slow pipe, the data
// delivered in chunks, the exit codes and messages of failures, and the installed layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "HostProcess.h"
#include "OutputFiles.h"
#include "PngReference.h"
#include "TestData.h"

namespace fs = std::filesystem;

namespace {

std::string SuitePath(const std::string& name) { return TestDataPath("pngsuite/" + name + ".png"); }

// Widens 5 bits to 8 by repeating the top three bits at the bottom, so both ends of the range are
// reached: 0 stays 0, 16 gives 128 | 4 = 132 and 31 gives 248 | 7 = 255.
uint8_t Expand5(unsigned c) { return uint8_t(c << 3 | c >> 2); }

// What qelhost frame must write for a frame holding `frame`.
std::vector<uint8_t> ExpectedRgba(const TPackedImage& frame) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < frame.image.size(); ++i) {
    // Red sits in bits 10 to 14, green in bits 5 to 9 and blue in bits 0 to 4. Without a mask,
    // 0x7C00 becomes the bytes 255, 0, 0, 255.
    const uint16_t p = frame.image[i];
    out.push_back(Expand5(p >> 10 & 31));
    out.push_back(Expand5(p >> 5 & 31));
    out.push_back(Expand5(p & 31));
    // The mask runs opposite to alpha: a value of 0 gives 255, opaque, and 31 gives 0, fully
    // transparent. Only its low five bits are read. The mask is indexed like the image, so it must
    // have an entry for every pixel.
    out.push_back(frame.hasMask ? uint8_t(255 - Expand5(frame.mask[i] & 31)) : 255);
  }
  return out;
}

// Compares a written PNG with a reference frame, its size and every byte. The alpha flag comes
// from the file's own format, so a frame without a mask must be stored without an alpha channel,
// not merely with opaque pixels. A failed ASSERT_TRUE leaves only this helper, not the calling
// test.
void ExpectOutputShows(const std::string& output, const TPackedImage& frame) {
  const TRgbaFile written = ReadOutput(output);
  ASSERT_TRUE(written.ok) << output;
  EXPECT_EQ(written.alpha, frame.hasMask);
  EXPECT_EQ(written.width, frame.width);
  EXPECT_EQ(written.height, frame.height);
  EXPECT_TRUE(written.rgba == ExpectedRgba(frame));
}

// One run of the frame command: which PngSuite file it reads, which options it gets, and whether
// the data come by name or through standard input.
struct TFrameCase {
  const char* name;
  std::vector<std::string> extra;  // options before FILE
  bool viaPipe;
};

// GoogleTest finds this overload by itself and shows the case by its name in messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const TFrameCase& c, std::ostream* os) { *os << c.name; }

class QelhostFrame : public testing::TestWithParam<TFrameCase> {};

// Frame 0 as stored: 5-bit channels widened by bit replication, the mask as alpha.
TEST_P(QelhostFrame, WritesFrameZeroAsStored) {
  const TFrameCase& c = GetParam();
  // One file may appear in several cases, so the way it is read and the number of options go into
  // the folder's name: basi6a16 through the pipe with two extra arguments uses "basi6a16-pipe2".
  const TScratchDir scratch(std::string(c.name) + (c.viaPipe ? "-pipe" : "") + std::to_string(c.extra.size()));
  const std::string& dir = scratch.Path();
  const std::string output = dir + "/out.png";
  std::vector<std::string> argv = {QelhostPath(), "frame"};
  argv.insert(argv.end(), c.extra.begin(), c.extra.end());
  argv.push_back(c.viaPipe ? "-" : SuitePath(c.name));
  argv.insert(argv.end(), {"-o", output});
  TStdin input;
  // Read for every case, also when the host opens the file itself, because the reference image at
  // the end is decoded from these same bytes.
  input.bytes = ReadFile(SuitePath(c.name));
  // Pieces of 97 bytes, 2 ms apart, make a reader of the pipe meet short reads that end anywhere
  // in the PNG's structure, not at its chunk borders.
  input.piece = 97;
  input.pauseMicros = 2000;
  // With a null input RunProcess closes the child's standard input at once, so a host that read it
  // by mistake would get end of file and not wait for ever.
  const TProcessResult result = RunProcess(argv, c.viaPipe ? &input : nullptr);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  ExpectOutputShows(output, ReferenceImage(input.bytes));
}

// The chunk sizes are chosen to be awkward: 7 is one less than the 8-byte PNG signature, and 1 is
// the smallest size there is, since 0 is refused as a bad option further down. The last case joins
// the smallest chunks with the slow pipe.
INSTANTIATE_TEST_SUITE_P(Qelhost, QelhostFrame,
                         testing::Values(TFrameCase{"basn6a08", {}, false}, TFrameCase{"basn2c08", {}, false},
                                         TFrameCase{"basi0g04", {}, false}, TFrameCase{"tbbn3p08", {}, false},
                                         TFrameCase{"bgai4a16", {}, true},
                                         TFrameCase{"basn2c16", {"--chunk", "7"}, false},
                                         TFrameCase{"basi6a16", {"--chunk", "1"}, true}),
                         [](const testing::TestParamInfo<TFrameCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and wants each one unique. The last case becomes
                           // "basi6a16FromPipeInChunks"; a second case with the same file, source
                           // and presence of options would clash.
                           return std::string(info.param.name) + (info.param.viaPipe ? "FromPipe" : "") +
                                  (info.param.extra.empty() ? "" : "InChunks");
                         });

TEST(QelhostInfo, TellsDataCheckRectangleMaskAndOutcome) {
  struct TCase {
    std::string name;
    const char* rectangle;
    const char* mask;
  };
  for (const TCase& c :
       {TCase{"basn6a08", "rectangle: top 0, left 0, bottom 32, right 32 (32 x 32 pixels)", "mask: yes"},
        TCase{"s09n3p02", "rectangle: top 0, left 0, bottom 9, right 9 (9 x 9 pixels)", "mask: no"}}) {
    SCOPED_TRACE(c.name);
    // The same expectations hold for a named file and for standard input, so info may not depend
    // on how the data reach it.
    for (bool viaPipe : {false, true}) {
      TStdin input;
      input.bytes = ReadFile(SuitePath(c.name));
      input.piece = 50;
      const TProcessResult result =
          RunProcess({QelhostPath(), "info", viaPipe ? "-" : SuitePath(c.name)}, viaPipe ? &input : nullptr);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_NE(result.out.find("can handle: yes\n"), std::string::npos) << result.out;
      // The added newline pins the end of the line, so anything printed after the expected text
      // fails the check.
      EXPECT_NE(result.out.find(std::string(c.rectangle) + "\n"), std::string::npos) << result.out;
      EXPECT_NE(result.out.find(std::string(c.mask) + "\n"), std::string::npos) << result.out;
      EXPECT_NE(result.out.find("outcome: 0 (success)\n"), std::string::npos) << result.out;
      EXPECT_EQ(result.err, "");
    }
  }
}

// A decode that fails exits 1 with "qelhost: FILE: error CODE: meaning" and still writes the
// rows that arrived.
TEST(QelhostFailure, TruncatedDataExitOneAndKeepTheRowsThatArrived) {
  const TScratchDir scratch("truncated");
  const std::string& dir = scratch.Path();
  std::vector<uint8_t> file = ReadFile(SuitePath("basn2c16"));
  // Decoded before the file is cut, so it holds every row the half file can only begin to deliver.
  const TPackedImage whole = ReferenceImage(file);
  // Half the file keeps the header, so the size is known and a frame can be made, but the pixel
  // data run out on the way.
  file.resize(file.size() / 2);
  const std::string input = dir + "/half.png";
  WriteFile(input, file);
  const std::string output = dir + "/out.png";

  const TProcessResult frame = RunProcess({QelhostPath(), "frame", input, "-o", output});
  EXPECT_EQ(frame.status, 1);
  // The whole of standard error is compared, so one more line or a different wording fails too.
  EXPECT_EQ(frame.err, "qelhost: " + input + ": error 1207: the data end before the image is complete\n");
  const TRgbaFile written = ReadOutput(output);
  ASSERT_TRUE(written.ok);
  const std::vector<uint8_t> expected = ExpectedRgba(whole);
  const size_t rowBytes = size_t(whole.width) * 4;
  size_t finalRows = 0;
  // Counts the rows from the top that equal the full decode. For a picture 32 pixels wide a row is
  // 128 bytes, so row 3 is bytes 384 to 511. The count stops at the first row that differs in any
  // byte.
  while (finalRows < size_t(whole.height) && std::equal(written.rgba.begin() + long(finalRows * rowBytes),
                                                        written.rgba.begin() + long((finalRows + 1) * rowBytes),
                                                        expected.begin() + long(finalRows * rowBytes)))
    ++finalRows;
  EXPECT_GT(finalRows, 0u);
  // Some rows must have arrived, but not all of them, or the cut would have tested nothing.
  EXPECT_LT(finalRows, size_t(whole.height));
  // From the first differing row on, every byte must be 255, which is opaque white. A row that was
  // only partly decoded would therefore fail here.
  for (size_t i = finalRows * rowBytes; i < written.rgba.size(); ++i) ASSERT_EQ(written.rgba[i], 255) << "byte " << i;

  const TProcessResult info = RunProcess({QelhostPath(), "info", input});
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.out.find("outcome: 1207 ("), std::string::npos) << info.out;
  // Both commands were given the same path, so their error lines must be identical.
  EXPECT_EQ(info.err, frame.err);
}

TEST(QelhostFailure, DamagedDataBeforeAnyFrameExitOneWithoutOutput) {
  const TScratchDir scratch("damaged");
  const std::string& dir = scratch.Path();
  const std::string output = dir + "/out.png";
  const TProcessResult result = RunProcess({QelhostPath(), "frame", SuitePath("xd3n2c08"), "-o", output});
  EXPECT_EQ(result.status, 1);
  // libpng's own message comes first; the host's line is the last.
  const std::string line =
      "qelhost: " + SuitePath("xd3n2c08") + ": error 1206: decoding failed before any frame existed\n";
  // This has to stop the test: with a shorter message the unsigned subtraction below would wrap
  // round and substr would throw.
  ASSERT_GE(result.err.size(), line.size());
  EXPECT_EQ(result.err.substr(result.err.size() - line.size()), line) << result.err;
  // Unlike the truncated file above, this one never yields a frame, so not even an empty output
  // may be left behind.
  EXPECT_FALSE(fs::exists(output));
}

// Input or set-up that cannot be used: one line on standard error, exit status 2.
TEST(QelhostFailure, UnusableInputBundleOrCommandLineExitTwoWithOneLine) {
  const TScratchDir scratch("unusable");
  const std::string& dir = scratch.Path();
  // The cases share this one path, so a file wrongly written by one also fails the check in those
  // that follow.
  const std::string output = dir + "/out.png";
  const std::string text = dir + "/notes.png";
  // A hundred letters under a .png name: the refusal has to come from the data, not from the
  // extension.
  WriteFile(text, std::vector<uint8_t>(100, 'a'));
  struct TCase {
    const char* what;
    std::vector<std::string> args;
    const char* message;  // part of the one line
  };
  // Each case has one thing wrong in an otherwise usable command line, and its message holds just
  // the words that tell this fault from the others. A new case needs a piece of text that fits on
  // the single line the host prints.
  const TCase cases[] = {
      {"no image data", {"frame", text, "-o", output}, "no bundle can decode this data"},
      {"no image data, info", {"info", text}, "no bundle can decode this data"},
      {"missing file", {"frame", dir + "/absent.png", "-o", output}, "cannot open"},
      {"a folder", {"info", dir}, "cannot open"},
      {"bundle missing", {"info", "--bundle", dir + "/No.bundle", SuitePath("basn0g01")}, "No.bundle"},
      {"bundle path empty", {"info", "--bundle", "", SuitePath("basn0g01")}, "--bundle needs a bundle folder"},
      {"no output named", {"frame", SuitePath("basn0g01")}, "-o OUT missing"},
      {"unknown option", {"info", "--frobnicate", SuitePath("basn0g01")}, "unknown option --frobnicate"},
      {"bad chunk", {"info", "--chunk", "0", SuitePath("basn0g01")}, "--chunk"},
      {"display gamma 0", {"info", "--display-gamma", "0", SuitePath("basn0g01")}, "--display-gamma"},
      {"display gamma negative",
       {"frame", "--display-gamma", "-2.2", SuitePath("basn0g01"), "-o", output},
       "--display-gamma"},
      {"display gamma not a number", {"info", "--display-gamma", "2.2x", SuitePath("basn0g01")}, "--display-gamma"},
      {"display gamma nan", {"info", "--display-gamma", "nan", SuitePath("basn0g01")}, "--display-gamma"},
      {"display gamma infinite", {"info", "--display-gamma", "inf", SuitePath("basn0g01")}, "--display-gamma"},
      {"display gamma empty", {"info", "--display-gamma", "", SuitePath("basn0g01")}, "--display-gamma"},
      {"display gamma missing", {"info", SuitePath("basn0g01"), "--display-gamma"}, "--display-gamma needs a value"},
      {"unknown command", {"paint", SuitePath("basn0g01")}, "unknown command"},
      {"window not WxH", {"render", "--window", "64", SuitePath("basn0g01"), "-o", output}, "--window"},
      {"window of width 0", {"render", "--window", "0x10", SuitePath("basn0g01"), "-o", output}, "--window"},
      {"rect of three numbers", {"render", "--rect", "0,0,10", SuitePath("basn0g01"), "-o", output}, "--rect"},
      {"rect upside down", {"drag", "--rect", "10,0,0,10", SuitePath("basn0g01"), "-o", output}, "--rect"},
      {"unknown flag name", {"render", "--flags", "scale,sideways", SuitePath("basn0g01"), "-o", output}, "--flags"},
      {"background not #RRGGBB",
       {"render", "--background", "red", SuitePath("basn0g01"), "-o", output},
       "--background"},
      {"depth 24", {"render", "--depth", "24", SuitePath("basn0g01"), "-o", output}, "--depth"},
      {"snapshots alone", {"render", "--snapshots", "3", SuitePath("basn0g01"), "-o", output}, "--filmstrip"},
      {"no snapshots",
       {"render", "--filmstrip", dir + "/strip.png", "--snapshots", "0", SuitePath("basn0g01"), "-o", output},
       "--snapshots"},
      {"drawing option on frame", {"frame", "--depth", "16", SuitePath("basn0g01"), "-o", output}, "unknown option"},
      {"no image data, render", {"render", text, "-o", output}, "no bundle can decode this data"},
      {"no image data, pict", {"pict", text, "-o", output}, "no bundle can decode this data"},
      {"missing file, drag", {"drag", dir + "/absent.png", "-o", output}, "cannot open"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {QelhostPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const TProcessResult result = RunProcess(argv);
    // Status 2 means the work could not begin; a decode that began and failed gives 1, as in the
    // tests above.
    EXPECT_EQ(result.status, 2);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(result.err.rfind("qelhost: ", 0), 0u) << result.err;
    // Together with the prefix, one newline means the host's own line and nothing more, such as a
    // usage text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(output));
  }
}

TEST(QelhostHelp, EveryCommandHasHelp) {
  // The first list spells out its type so that the loop can deduce it; the bare lists after it are
  // then converted to the same type.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"info", "--help"},
                                        {"frame", "--help"},
                                        {"render", "--help"},
                                        {"pict", "--help"},
                                        {"drag", "--help"}}) {
    std::vector<std::string> argv = {QelhostPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const TProcessResult result = RunProcess(argv);
    EXPECT_EQ(result.status, 0);
    // Help that was asked for is a result, so it goes to standard output with status 0, and
    // standard error stays empty.
    EXPECT_EQ(result.out.rfind("usage: qelhost ", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
  }
  // These look only for the options as they are spelled in the help, which leaves the explanations
  // free to change.
  const TProcessResult frameHelp = RunProcess({QelhostPath(), "frame", "--help"});
  EXPECT_NE(frameHelp.out.find("--chunk N"), std::string::npos);
  EXPECT_NE(frameHelp.out.find("-o OUT"), std::string::npos);
  EXPECT_NE(frameHelp.out.find("--display-gamma G"), std::string::npos);
  const TProcessResult renderHelp = RunProcess({QelhostPath(), "render", "--help"});
  for (const char* option :
       {"--window WxH", "--rect T,L,B,R", "--flags F", "--background", "--depth D", "--filmstrip", "--snapshots N"})
    EXPECT_NE(renderHelp.out.find(option), std::string::npos) << option;
}

// `cmake --install` puts the host, the platform library and the bundle where the installed
// host finds them without any option.
TEST(QelhostInstall, InstalledHostFindsTheInstalledBundle) {
  const TScratchDir scratch("install");
  const std::string prefix = scratch.Path() + "/prefix";
  // Runs the real install rules of the build tree, but into a prefix inside the scratch folder,
  // which goes away with the test. The build must be complete before this runs.
  const TProcessResult install = RunProcess({QEL_CMAKE_COMMAND, "--install", QEL_BINARY_DIR, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  // The compiler joins neighbouring string literals, so QEL_INSTALL_LIBDIR has to be defined as a
  // quoted string.
  EXPECT_TRUE(fs::exists(prefix + "/" QEL_INSTALL_LIBDIR "/qel/QelPng.bundle/Contents/Info.plist"));
  EXPECT_TRUE(fs::exists(prefix + "/" QEL_INSTALL_LIBDIR "/qel/QelPng.bundle/Contents/Linux/QelPng.so"));
  // No --bundle here: the installed host must find the folder from its own place under the prefix.
  const TProcessResult info = RunProcess({prefix + "/bin/qelhost", "info", SuitePath("basn6a08")});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("outcome: 0 (success)"), std::string::npos) << info.out;
  // The installed GIF bundle sits beside it and is picked for GIF data.
  EXPECT_TRUE(fs::exists(prefix + "/" QEL_INSTALL_LIBDIR "/qel/QelGif.bundle/Contents/Linux/QelGif.so"));
  const TProcessResult gif = RunProcess({prefix + "/bin/qelhost", "info", QEL_SOURCE_DIR "/samples/spinner.gif"});
  EXPECT_EQ(gif.status, 0) << gif.err;
  EXPECT_NE(gif.out.find("bundle: QelGif.bundle ("), std::string::npos) << gif.out;
  const TProcessResult jpeg =
      RunProcess({prefix + "/bin/qelhost", "info", QEL_SOURCE_DIR "/samples/kodim07-baseline.jpg"});
  EXPECT_EQ(jpeg.status, 0) << jpeg.err;
  EXPECT_NE(jpeg.out.find("bundle: QelJpeg.bundle ("), std::string::npos) << jpeg.out;
}

// Each input goes to the first bundle of the folder whose data check accepts it, whatever its
// name says; --bundle forces one, which then refuses what it cannot decode.
TEST(QelhostBundles, EachInputGoesToTheBundleThatAcceptsItsData) {
  const TScratchDir scratch("bundles");
  const std::string gifNamedPng = scratch.Path() + "/really-a-gif.png";
  // GIF bytes under a PNG name, for the cases where name and content disagree.
  WriteFile(gifNamedPng, ReadFile(QEL_SOURCE_DIR "/samples/spinner.gif"));
  struct TCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  // The last case expects this very path in what info prints, so the two spellings must stay the
  // same.
  const std::string pngBundle = QEL_BINARY_DIR "/bundles/QelPng.bundle";
  const TCase cases[] = {
      {"PNG", {"info", SuitePath("basn6a08")}, 0, "bundle: QelPng.bundle ("},
      {"GIF", {"info", QEL_SOURCE_DIR "/samples/photo-256-colours.gif"}, 0, "bundle: QelGif.bundle ("},
      {"GIF under a PNG name", {"info", gifNamedPng}, 0, "bundle: QelGif.bundle ("},
      {"JPEG", {"info", QEL_SOURCE_DIR "/samples/kodim02-progressive.jpg"}, 0, "bundle: QelJpeg.bundle ("},
      {"GIF, the PNG bundle forced",
       {"info", "--bundle", pngBundle, gifNamedPng},
       2,
       "no bundle can decode this data (tried QelPng.bundle)"},
      {"PNG, the PNG bundle forced",
       {"info", "--bundle", pngBundle, SuitePath("basn6a08")},
       0,
       "bundle: QelPng.bundle (" QEL_BINARY_DIR "/bundles/QelPng.bundle)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {QelhostPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const TProcessResult result = RunProcess(argv);
    EXPECT_EQ(result.status, c.status) << result.err;
    // A successful info names its bundle on standard output while a refusal goes to standard
    // error; searching both joined lets one table hold both kinds.
    EXPECT_NE((result.out + result.err).find(c.said), std::string::npos) << result.out << result.err;
  }
}

// A bundle of the folder that cannot serve (an executable that is no library, one that is
// missing) is named on standard error, one line each, and the others serve as before.
TEST(QelhostBundles, ABrokenBundleOfTheFolderIsReportedAndTheOthersServe) {
  const TScratchDir scratch("broken-bundle");
  // The two folders lie side by side, as bin and bundles do in the build tree.
  const std::string bin = scratch.Path() + "/bin", bundles = scratch.Path() + "/bundles";
  fs::create_directories(bin);
  fs::create_directories(bundles + "/NotAPlugin.bundle/Contents/Linux");
  fs::create_directories(bundles + "/NoExecutable.bundle/Contents");
  // The host finds its bundle folder beside its own program, so it runs from a copy.
  fs::copy_file(QelhostPath(), bin + "/qelhost");
  fs::permissions(bin + "/qelhost", fs::perms::owner_all);
  // The one bundle that works, linked in among the broken ones, so a successful decode shows that
  // the search went on past them.
  fs::create_directory_symlink(QEL_BINARY_DIR "/bundles/QelPng.bundle", bundles + "/QelPng.bundle");
  // Builds a minimal Info.plist holding nothing but the executable's name. The files below follow
  // the pattern of Contents/Linux, that name and ".so".
  const auto plist = [](const std::string& executable) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>CFBundleExecutable</key>\n\t<string>" +
        executable + "</string>\n</dict>\n</plist>\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  WriteFile(bundles + "/NotAPlugin.bundle/Contents/Info.plist", plist("NotAPlugin"));
  WriteFile(bundles + "/NotAPlugin.bundle/Contents/Linux/NotAPlugin.so", std::vector<uint8_t>(64, 'x'));
  // Names an executable for which no file, nor even a Linux folder, is created.
  WriteFile(bundles + "/NoExecutable.bundle/Contents/Info.plist", plist("Missing"));
  // Copies of the real plug-in cut short: the loader would die of SIGBUS mapping them.
  const std::vector<uint8_t> plugin = ReadFile(QEL_BINARY_DIR "/bundles/QelPng.bundle/Contents/Linux/QelPng.so");
  const std::vector<std::string> cutNames = {"Cut1000", "Cut5000", "Cut100000"};
  // Even the shortest cut keeps the ELF header whole, so the first bytes look like those of a real
  // library. With pages of 4096 bytes, 1000 ends in the first page and 5000 in the second. The
  // plug-in has to be longer than the largest size for the copied range to lie inside it.
  const size_t cutSizes[] = {1000, 5000, 100000};
  for (size_t i = 0; i < cutNames.size(); ++i) {
    const std::string folder = bundles + "/" + cutNames[i] + ".bundle/Contents";
    fs::create_directories(folder + "/Linux");
    WriteFile(folder + "/Info.plist", plist(cutNames[i]));
    WriteFile(folder + "/Linux/" + cutNames[i] + ".so",
              std::vector<uint8_t>(plugin.begin(), plugin.begin() + static_cast<ptrdiff_t>(cutSizes[i])));
  }

  const TProcessResult result = RunProcess({bin + "/qelhost", "info", SuitePath("basn6a08")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("bundle: QelPng.bundle ("), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("outcome: 0 (success)"), std::string::npos) << result.out;
  // One line for each broken bundle: NotAPlugin, NoExecutable and the three cut copies. Another
  // broken bundle in this folder raises the number.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 5) << result.err;
  // Each name is searched for separately, so the order in which the host goes through the folder
  // does not matter.
  for (const char* name :
       {"NoExecutable.bundle", "NotAPlugin.bundle", "Cut1000.bundle", "Cut5000.bundle", "Cut100000.bundle"})
    EXPECT_NE(result.err.find(std::string("qelhost: left out: cannot load bundle ") + bundles + "/" + name),
              std::string::npos)
        << name << ": " << result.err;

  // Forced with --bundle, a broken one is a clear error of its own.
  for (const std::string& name : cutNames) {
    SCOPED_TRACE(name);
    const TProcessResult forced =
        RunProcess({bin + "/qelhost", "info", "--bundle", bundles + "/" + name + ".bundle", SuitePath("basn6a08")});
    // In the folder a broken bundle is only left out and the run succeeds; named with --bundle
    // there is no other to turn to, so the same fault ends the run with status 2.
    EXPECT_EQ(forced.status, 2) << forced.err;
    EXPECT_EQ(forced.out, "");
    EXPECT_EQ(std::count(forced.err.begin(), forced.err.end(), '\n'), 1) << forced.err;
    EXPECT_NE(forced.err.find("cut short"), std::string::npos) << forced.err;
  }
}

// Every command works on GIF files: a still transparent one and an animation.
TEST(QelhostGif, EveryCommandDecodesGifFiles) {
  const TScratchDir scratch("gif-commands");
  for (const char* sample : {"transparency-1-bit.gif", "bouncing-ball.gif"}) {
    SCOPED_TRACE(sample);
    const std::string input = std::string(QEL_SOURCE_DIR "/samples/") + sample;
    for (const char* command : {"frame", "render", "pict", "drag"}) {
      SCOPED_TRACE(command);
      // Each command has its own file, so frame.out still holds the frame after the loop. The
      // second sample overwrites the files of the first.
      const std::string output = scratch.Path() + "/" + command + ".out";
      const TProcessResult result = RunProcess({QelhostPath(), command, input, "-o", output});
      EXPECT_EQ(result.status, 0) << result.err;
      // Only a sign that something real was written; a missing file makes file_size throw, which
      // fails the test as well.
      EXPECT_GT(fs::file_size(output), 100u);
    }
    const TRgbaFile frame = ReadOutput(scratch.Path() + "/frame.out");
    ASSERT_TRUE(frame.ok);
    // True is expected for the transparent still and false for the animation, so a mask added
    // without need fails as surely as one that is missing.
    EXPECT_EQ(frame.alpha, std::string(sample) == "transparency-1-bit.gif")
        << "a mask only where an index is transparent";
  }
}

}  // namespace
