// vemo-eq --curve: a whole target response from a file, as a CSV of Hz,dB
// lines or as the GraphicEQ text of headphone corrections; files run the
// levels the matching component finds for the curve at their own rate, the
// picture draws the curve, and a file that is no curve is one clear error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "cli_harness.h"
#include "design/band_table.h"
#include "reference.h"
#include "vemo_match.h"

namespace cli_test {
namespace {

// A headphone correction's shape: bass shelf, presence lift, treble roll-off.
const std::vector<double> HZ = {20, 50, 100, 200, 500, 1000, 2000, 3000, 5000, 8000, 12000, 20000};
// Paired with HZ by index, so both lists must keep the same length; Csv, GraphicEq and Matched
// walk them together.
const std::vector<double> DB = {6, 5.5, 4, 1.5, 0, 0, 2, 4, 1, -2, -4, -8};

// The comment line, the header row and the CRLF line ends are part of the test: the reader has to
// get past all three to find the points.
std::string Csv() {
    std::string s = "# a correction, as a spreadsheet saves it\r\nfrequency,gain\r\n";
    for (size_t i = 0; i < HZ.size(); ++i)
        s += EqCase::Text(HZ[i]) + "," + EqCase::Text(DB[i]) + "\r\n";
    return s;
}

// The same points on a single line, with a semicolon between pairs but none after the last.
std::string GraphicEq() {
    std::string s = "GraphicEQ: ";
    for (size_t i = 0; i < HZ.size(); ++i)
        s += EqCase::Text(HZ[i]) + " " + EqCase::Text(DB[i]) + (i + 1 < HZ.size() ? "; " : "");
    return s + "\n";
}

// The settings the component gives for the curve at this rate.
EqCase Matched(int bands, int rate, double preamp, int fit) {
    // The number of bands that run can differ from the number asked for, as with a 22050 Hz file,
    // which always runs 10. The levels are sized by the row the library selects.
    const int runs = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)].bandCount;
    std::vector<double> levels(static_cast<size_t>(runs));
    double p = 0.0;
    // A negative result means failure. The expectation records it but does not stop, so the caller
    // goes on with whatever the output variables hold.
    EXPECT_GE(VemoMatchCurve(runs, rate, preamp, static_cast<int>(HZ.size()), HZ.data(), DB.data(),
                             fit, &p, levels.data(), nullptr),
              0);
    // The expected levels come from the matching component itself, so the test shows that the tool
    // reads the curve and passes it on correctly, not how good the fit is.
    return EqCase(bands, -1, p, levels);
}

TEST(Curve, BothFormsRunTheMatchedLevels) {
    TempDir dir;
    WriteFile(dir.Path("c.csv"), Csv());
    WriteFile(dir.Path("c.txt"), GraphicEq());
    const std::vector<int16_t> in = TestSignal(9001, 2, 3u);
    WriteAudio(dir.Path("in.wav"), in, 48000, 2);
    struct Run {
        const char* file;
        const char* fit;
        int bands;
    };
    // Each row changes the band count as well as the file or the fit, so an ignored option would
    // give other samples than the reference.
    for (const Run r :
         {Run{"c.csv", "minimax", 10}, Run{"c.txt", "minimax", 31}, Run{"c.txt", "rms", 15}}) {
        SCOPED_TRACE(std::string(r.file) + ", " + r.fit);
        const RunResult run = RunTool({"--bands", std::to_string(r.bands), "--curve",
                                       dir.Path(r.file), "--fit", r.fit, "--target-preamp", "-3",
                                       "-q", dir.Path("in.wav"), dir.Path("out.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The rate and the -3 must repeat those of the input file and of --target-preamp above,
        // since the fit depends on both.
        const EqCase eq =
            Matched(r.bands, 48000, -3.0,
                    std::string(r.fit) == "rms" ? VEMO_MATCH_RMS : VEMO_MATCH_MINIMAX);
        EXPECT_EQ(ReadAudio(dir.Path("out.wav")).pcm, Reference16(eq, in, 48000, 2));
    }
}

TEST(Curve, ResponseDrawsTheCurveAndSaysHowClose) {
    TempDir dir;
    WriteFile(dir.Path("c.txt"), GraphicEq());
    const RunResult r = RunTool(
        {"response", "--curve", dir.Path("c.txt"), "--print-levels", "--svg", dir.Path("r.svg")});
    // No audio file is involved. The levels and the worst error go to stdout, the warning about
    // the fit to stderr, so the two streams are searched separately.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 10 bands cannot follow the curve from 20 Hz to 19.8 kHz within 0.25 dB,
    // and the component proves it.
    EXPECT_NE(r.out.find("worst error on the curve"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("beyond what the bands can reach: the closest fit is"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("no setting is closer than"), std::string::npos) << r.err;
    const std::string svg = ReadFile(dir.Path("r.svg"));
    EXPECT_NE(svg.find("<polyline id=\"target\""), std::string::npos);
    EXPECT_NE(svg.find("target curve"), std::string::npos);
    // The picture names the curve by its file name alone, without the folder.
    EXPECT_NE(svg.find("matched to c.txt"), std::string::npos);
}

TEST(Curve, FilesThatAreNoCurveAreOneError) {
    TempDir dir;
    // The audio is valid, so the curve file is the only thing that can be refused.
    WriteAudio(dir.Path("in.wav"), TestSignal(500, 1, 1u), 44100, 1);
    struct Bad {
        const char* text;
        const char* message;
    };
    // "nan" reads as a number and so gets another message than "abc". Equal frequencies are
    // refused like falling ones, because each point must lie above the one before.
    const Bad cases[] = {
        {"", "no points (give Hz,dB lines, or a line GraphicEQ: Hz dB; Hz dB; ...)"},
        {"# only a comment\nfrequency,gain\n", "no points"},
        {"100,1\n200,abc\n", "line 2: '200,abc' is not a frequency in Hz and a level in dB"},
        {"100,1\n200,1,7\n", "line 2: '200,1,7' is not a frequency in Hz and a level in dB"},
        {"100,1\n100,2\n", "line 2: 100 Hz after 100 Hz: the frequencies must rise, each once"},
        {"200,1\n100,2\n", "line 2: 100 Hz after 200 Hz: the frequencies must rise, each once"},
        {"100,1\n200,nan\n", "line 2: '200,nan' is not a pair of finite numbers"},
        {"0,1\n200,1\n", "line 1: 0 Hz: frequencies must be above 0 Hz"},
        {"100,1\n200,25\n", "line 2: 25 dB is out of range"},
        {"GraphicEQ: 20 1; 30 x\n", "line 1: '30 x' is not a frequency in Hz and a level in dB"},
        {"GraphicEQ: 20 1; 30 2\nPreamp: -6 dB\n",
         "line 2: 'Preamp: -6 dB' after the GraphicEQ line (give a gain with --target-preamp)"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.text);
        WriteFile(dir.Path("bad.csv"), b.text);
        const RunResult r =
            RunTool({"--curve", dir.Path("bad.csv"), dir.Path("in.wav"), dir.Path("out.wav")});
        EXPECT_EQ(r.exitCode, 2);
        // The search includes the program name, the option and the path, so the message has to
        // follow them directly.
        EXPECT_NE(r.err.find("vemo-eq: --curve " + dir.Path("bad.csv") + ": " + b.message),
                  std::string::npos)
            << r.err;
        // One newline means one line of error, without a usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // No row may create the output; as the folder is shared by all rows, a file left by one
        // would also fail those after it.
        EXPECT_FALSE(Exists(dir.Path("out.wav")));
    }
    const RunResult missing =
        RunTool({"--curve", dir.Path("none.csv"), dir.Path("in.wav"), dir.Path("out.wav")});
    EXPECT_EQ(missing.exitCode, 2);
    // For a file that cannot be opened the message carries the system's own error text.
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

TEST(Curve, BadCommandLines) {
    TempDir dir;
    WriteFile(dir.Path("c.csv"), Csv());
    WriteAudio(dir.Path("in.wav"), TestSignal(500, 1, 1u), 44100, 1);
    // The curve and the audio are both valid here, so each refusal comes from the combination of
    // options alone.
    const std::string c = dir.Path("c.csv"), in = dir.Path("in.wav"), out = dir.Path("out.wav");
    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    const Bad cases[] = {
        {{"--curve", c, "--target", "1", in, out}, "--curve replaces --target; give one of them"},
        {{"--curve", c, "--preamp", "1", in, out}, "--curve replaces --preamp"},
        {{"--fit", "rms", in, out}, "--fit goes with --curve"},
        {{"--curve", c, "--fit", "best", in, out},
         "--fit: 'best' is not a fit; use minimax or rms"},
        {{"--curve", "-", in, out}, "--curve: give a file"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.message);
        const RunResult r = RunTool(b.args);
        EXPECT_EQ(r.exitCode, 2);
        // Searches for a part of the line only, so a row may give just the start of a longer
        // message.
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace cli_test
