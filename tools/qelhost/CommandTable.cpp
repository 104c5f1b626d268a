/*
 * Holds the table that drives the commands: each entry joins the texts for the help, the settings
 * that steer ParseOptions and PrintCommandHelp, and the function that runs the command. The rest
 * of the program reaches it only as a span.
 */
#include "Commands.h"

namespace {

// Entries are filled by position, so they must follow the member order of TCommand. A usage text
// that runs onto a second line starts it with seven spaces, the width of "usage: ". The group bits
// must match the usage text: drag has kTakesWindow alone, so it accepts --rect but refuses --flags
// as unknown.
const TCommand sCommands[] = {
    {"info", "[--chunk N] [--bundle PATH] FILE",
     "decode FILE and tell what the plug-in reports: data check, rectangle, mask, outcome", false, "", 0,
     RunInfoCommand},
    {"frame", "[--chunk N] [--bundle PATH] FILE -o OUT.png",
     "decode FILE and write frame 0 as stored (5-bit channels widened, mask as alpha) to OUT.png", true,
     "the PNG file to write", 0, RunFrameCommand},
    {"render",
     "[--window WxH] [--rect T,L,B,R] [--flags F] [--background '#RRGGBB'] [--depth D]\n"
     "       [--filmstrip STRIP.png [--snapshots N]] [--chunk N] [--bundle PATH] FILE -o OUT.png",
     "decode FILE, draw it into a window as a host does and write what the window shows to OUT.png", true,
     "the PNG file to write: the window's pixels, 8 bits per channel", kTakesWindow | kTakesDrawing | kTakesFilmstrip,
     RunRenderCommand},
    {"pict", "[--chunk N] [--bundle PATH] FILE -o OUT.pict",
     "decode FILE and write the picture the plug-in hands over (its 'PICT' data) as a PICT file", true,
     "the PICT file to write: 512 zero bytes, then the picture", 0, RunPictCommand},
    {"drag", "[--window WxH] [--rect T,L,B,R] [--chunk N] [--bundle PATH] FILE -o DRAG.png",
     "decode FILE, have the plug-in prepare a drag of it, tell its flavours and image and write the image", true,
     "the PNG file to write: the drag image's pixels", kTakesWindow, RunDragCommand},
    {"animate",
     "[--window WxH] [--rect T,L,B,R] [--flags F] [--background '#RRGGBB'] [--depth D]\n"
     "       [--each PREFIX] [--passes N] [--chunk N] [--bundle PATH] FILE -o STRIP.png",
     "decode FILE, display it, play it through the idle calls on a settable clock and tile one snapshot\n"
     "of the window per frame shown into STRIP.png",
     true, "the PNG file to write: the snapshots left to right, 4 grey pixels apart",
     kTakesWindow | kTakesDrawing | kTakesAnimation, RunAnimateCommand},
};

}  // namespace

// The span takes its length from the array, so a new entry needs no count changed, and it stays
// valid for the whole run because the array is static.
std::span<const TCommand> Commands() { return sCommands; }
