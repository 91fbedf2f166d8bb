// vemo-eq --target: files are equalized with the levels the matching
// component finds for their own rate (bit for bit the library's output for
// those levels), the response meets the targets and draws them as the dots,
// and --print-levels says which levels ran.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include "cli_harness.h"
#include "design/band_table.h"
#include "reference.h"
#include "vemo_match.h"

namespace cli_test {
namespace {

// Checks the target options by asking the matching component directly for the expected settings
// and holding the tool's audio, printed levels, CSV and SVG against them. Matched supplies the
// expected settings as an EqCase, Join turns target numbers into command-line text, and
// ParseLevelsLine reads the printed line back. The later tests cover targets out of reach, refused
// command lines, and printed levels that are typed in again. Each test works in its own temporary
// directory.
std::string Join(const std::vector<double>& v) {
    std::string s;
    for (double x : v) s += (s.empty() ? "" : ",") + EqCase::Text(x);
    return s;
}

// The settings the component gives for these targets at this rate.
EqCase Matched(int bands, int rate, const std::vector<double>& target, double preamp = 0.0,
               double* worst = nullptr) {
    // The component is asked for the bands that really run, not those requested: 31 at 22050 Hz
    // becomes 10.
    const int runs = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)].bandCount;
    std::vector<double> t(static_cast<size_t>(runs), 0.0), levels(t.size());
    // Bands without a target stay at 0 dB, and targets past the last running band are dropped.
    // Both vectors are sized to the running bands because the component is told that count.
    for (size_t b = 0; b < target.size() && b < t.size(); ++b) t[b] = target[b];
    double p = 0.0, w = 0.0;
    // Only a bad argument fails here; any other status passes, so targets that cannot be fully met
    // still yield settings.
    EXPECT_NE(VemoMatchLevels(runs, rate, preamp, t.data(), &p, levels.data(), &w),
              VEMO_MATCH_BAD_ARG);
    if (worst) *worst = w;
    // Carries the preamp the component returned, not the one passed in, and -1 so that no preset
    // mixes with the levels.
    return EqCase(bands, -1, p, levels);
}

// "preamp P, levels L,L,... (...)" back into numbers.
bool ParseLevelsLine(const std::string& line, double* preamp, std::vector<double>* levels) {
    // Text before "preamp " is skipped, so a line that starts with a file name parses too. On a
    // false return the outputs may already be partly written.
    const size_t at = line.find("preamp ");
    if (at == std::string::npos) return false;
    std::istringstream in(line.substr(at + 7));
    char comma = 0;
    if (!(in >> *preamp >> comma) || comma != ',') return false;
    std::string word;
    if (!(in >> word) || word != "levels") return false;
    levels->clear();
    double v;
    // Reads a number, then goes on only if a comma follows. "levels 1,-2 (" gives 1 and -2, and
    // stops at the space after -2.
    while (in >> v) {
        levels->push_back(v);
        if (in.peek() != ',') break;
        in.get();
    }
    return !levels->empty();
}

TEST(Target, FilesRunTheMatchedLevelsForTheirRate) {
    TempDir dir;
    const std::vector<double> target = {4, 4, 2, 0, -2, -4, -2, 0, 3, 6};
    struct File {
        int rate, channels, bands;
    };
    // The fields are rate, channels and bands. The last case asks for 31 bands at a rate that runs
    // 10, so its ten targets still cover the running bands.
    for (const File f : {File{44100, 2, 10}, File{48000, 1, 10}, File{22050, 2, 31}}) {
        SCOPED_TRACE(std::to_string(f.rate) + " Hz");
        const std::vector<int16_t> in = TestSignal(20011, f.channels, 5u);
        WriteAudio(dir.Path("in.wav"), in, f.rate, f.channels);
        // Runs with -q as well, so the levels line has to appear on stderr even in quiet mode.
        const RunResult r = RunTool({"--bands", std::to_string(f.bands), "--target", Join(target),
                                     "--target-preamp", "-3", "--print-levels", "-q",
                                     dir.Path("in.wav"), dir.Path("out.wav")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const EqCase eq = Matched(f.bands, f.rate, target, -3.0);
        // Exact equality of the samples: one rounding difference between the tool's levels and the
        // component's could show here.
        EXPECT_EQ(ReadAudio(dir.Path("out.wav")).pcm, Reference16(eq, in, f.rate, f.channels));
        // The levels said on stderr are the ones that ran, to the float.
        double preamp = 0.0;
        std::vector<double> levels;
        ASSERT_TRUE(ParseLevelsLine(r.err, &preamp, &levels)) << r.err;
        // Adding 20 before narrowing compares the sums as floats. Near 20 neighbouring floats are
        // about 0.000002 apart, so the last digits of a preamp close to 0 do not count.
        EXPECT_EQ(static_cast<float>(preamp + 20.0), static_cast<float>(eq.preamp + 20.0));
        ASSERT_EQ(levels.size(), eq.levels.size());
        for (size_t b = 0; b < levels.size(); ++b)
            EXPECT_EQ(static_cast<float>(levels[b]), static_cast<float>(eq.levels[b]));
    }
}

// The curve drawn meets the targets at the centres, and the dots are the
// targets (with the overall gain).
TEST(Target, ResponseMeetsTheTargetsAndDrawsThem) {
    TempDir dir;
    const std::vector<double> target = {0, 2, 4, 6, 6, 4, 2, 0, -2, -4, -6, -6, -4, -2, 0};
    const RunResult r = RunTool({"response", "--bands", "15", "--rate", "48000", "--target",
                                 Join(target), "--target-preamp", "2", "--print-levels", "--svg",
                                 dir.Path("r.svg"), "--csv", dir.Path("r.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    double preamp = 0.0, worst = 0.0;
    std::vector<double> levels;
    // The response command prints the levels on stdout, whereas a run over audio files prints them
    // on stderr.
    ASSERT_TRUE(ParseLevelsLine(r.out, &preamp, &levels)) << r.out;
    EXPECT_EQ(levels.size(), target.size());
    // Called only for the worst error, which sets the tolerance below; the returned settings are
    // not used.
    Matched(15, 48000, target, 2.0, &worst);
    EXPECT_NE(r.out.find("worst error at a centre"), std::string::npos);

    // The CSV's points are 1/48 octave apart: read each centre between the
    // two points around it.
    std::vector<std::pair<double, double>> curve;
    const std::vector<std::string> lines = Lines(ReadFile(dir.Path("r.csv")));
    // Starts at 1 to pass over the header row.
    for (size_t i = 1; i < lines.size(); ++i) {
        double hz, db;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf,%lf", &hz, &db), 2);
        curve.emplace_back(hz, db);
    }
    const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(15, 48000)];
    for (int b = 0; b < 15; ++b) {
        const double hz = row.frequencies[b];
        // Starting at 1 keeps i - 1 valid. The loop ends at the first point at or above the
        // centre, or at the last point.
        size_t i = 1;
        while (i + 1 < curve.size() && curve[i].first < hz) ++i;
        // Position between the two points on a log frequency scale, from 0 to 1. With points at
        // 1000 and 1014.5 Hz, a centre at 1007.2 gives about 0.5, so 3.0 and 3.2 dB read as 3.1.
        const double t =
            std::log(hz / curve[i - 1].first) / std::log(curve[i].first / curve[i - 1].first);
        const double db = curve[i - 1].second + t * (curve[i].second - curve[i - 1].second);
        // The target preamp lifts the whole curve: band 3 has target 6 and must read 8 dB. The
        // component's own worst error is allowed, plus 0.05 dB for reading the curve.
        EXPECT_NEAR(db, 2.0 + target[static_cast<size_t>(b)], worst + 0.05) << hz << " Hz";
    }

    const std::string svg = ReadFile(dir.Path("r.svg"));
    for (int b = 0; b < 15; ++b) {
        char dot[96];
        // Matched as text, so the SVG must write these attributes in this order and with the
        // digits of %g. Band 3 must contain data-db="8", the target plus the preamp of 2.
        std::snprintf(dot, sizeof dot, "class=\"band\" data-hz=\"%g\" data-db=\"%g\"",
                      row.frequencies[b], 2.0 + target[static_cast<size_t>(b)]);
        EXPECT_NE(svg.find(dot), std::string::npos) << dot;
    }
    EXPECT_NE(svg.find("band centre at its target (dB)"), std::string::npos);
}

TEST(Target, UnreachableTargetsAreNoted) {
    TempDir dir;
    // Neighbouring bands pulled 40 dB apart cannot be met. That is a note on stderr, not an error:
    // the exit code stays 0.
    const RunResult r = RunTool(
        {"response", "--target", "20,-20,20,-20,20,-20,20,-20,20,-20", "--svg", dir.Path("r.svg")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("beyond what the bands can reach"), std::string::npos) << r.err;
    const RunResult quiet =
        RunTool({"response", "-q", "--target", "20,-20,20,-20,20,-20", "--svg", dir.Path("r.svg")});
    // With -q even this note is left out, so stderr must be empty.
    EXPECT_EQ(quiet.err, "");
}

TEST(Target, BadCommandLines) {
    TempDir dir;
    // The rate matters: at 22050 Hz only 10 bands run, which the case with 31 bands and 11 targets
    // relies on.
    WriteAudio(dir.Path("in.wav"), TestSignal(1000, 1, 1u), 22050, 1);
    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    const std::string out = dir.Path("out.wav"), in = dir.Path("in.wav");
    const Bad cases[] = {
        {{"--target", "3,3", "--levels", "1", in, out}, "--target replaces --levels"},
        {{"--target", "3,3", "--preamp", "1", in, out}, "--target replaces --preamp"},
        {{"--preset", "2", "--target", "3", in, out}, "--target replaces --preset"},
        {{"--target-preamp", "-6", in, out}, "--target-preamp goes with --target"},
        {{"--target", "1,2,3,4,5,6,7,8,9,10,11", in, out}, "11 targets given, but 10 bands"},
        {{"--target", "3,x", in, out}, "'x' is not a number"},
        {{"--target", "3,99", in, out}, "99 dB is out of range"},
        {{"--target", "3", "--target-preamp", "loud", in, out}, "is not a number of dB"},
        {{"--bands", "31", "--target", "1,2,3,4,5,6,7,8,9,10,11", in, out},
         "22050 Hz always runs 10 bands, but --target gives 11"},
        {{"demo", "--target", "3"}, "--target does not apply"},
    };
    for (const Bad& c : cases) {
        const RunResult r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused command must not leave an output file. The cases share one output path, so a
        // file left by one would fail the later ones too.
        EXPECT_FALSE(Exists(out));
    }
}

// Whatever --print-levels prints, --preamp and --levels take back and run
// the same bits: matched levels beyond +-20 with --full-range, which the
// typed range refuses without it.
TEST(Target, PrintedLevelsTypedBackRunTheSameBits) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(12011, 2, 4), 44100, 2);
    // The first setting must be the only one that starts with --target and a value beginning with
    // 1, because the range check at the end of the loop tells it apart by that.
    const std::vector<std::vector<std::string>> settings = {
        {"--target", "12,-12,12,-12,6,0,0,-20,-20,3"},  // beyond reach: -60 and more
        {"--target", "3,1,-2,0,0,4,-1", "--target-preamp", "-4.25"},
        {"--bands", "31", "--preset", "2", "--preamp", "-3.3"},
    };
    for (const std::vector<std::string>& s : settings) {
        SCOPED_TRACE(s[1]);
        std::vector<std::string> args = s;
        args.insert(args.end(), {"--print-levels", dir.Path("in.wav"), dir.Path("a.wav")});
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The match points into r.err, so r has to outlive m. The groups are the preamp up to its
        // comma, the levels up to the next space, and the band count.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            r.err, m,
            std::regex("in.wav: preamp ([^,]+), levels ([^ ]+) \\(library levels; "
                       "(\\d+) bands")))
            << r.err;
        // The captured text goes back untouched, so the digits printed by the tool are themselves
        // under test.
        const std::vector<std::string> back = {"--bands",  m[3].str(), "--preamp",
                                               m[1].str(), "--levels", m[2].str()};
        std::vector<std::string> typed = back;
        typed.insert(typed.end(), {"--full-range", dir.Path("in.wav"), dir.Path("b.wav")});
        const RunResult t = RunTool(typed);
        ASSERT_EQ(t.exitCode, 0) << t.err;
        // Compares whole files, header included. EXPECT_TRUE on the comparison keeps a failure
        // from dumping the audio bytes.
        EXPECT_TRUE(ReadFile(dir.Path("a.wav")) == ReadFile(dir.Path("b.wav")));
        // Without --full-range, only levels within +-20 are taken.
        typed = back;
        typed.insert(typed.end(), {dir.Path("in.wav"), dir.Path("c.wav")});
        const RunResult plain = RunTool(typed);
        // False only for the first setting. The second has a target beginning with 3, and the
        // third begins with --bands.
        const bool within = s[0] != "--target" || s[1][0] != '1';
        EXPECT_EQ(plain.exitCode, within ? 0 : 2) << plain.err;
        if (!within) {
            EXPECT_NE(plain.err.find("is out of range (-20 to +20; with --full-range"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace cli_test
