// vemo-eq response: the CSV is the engine's real magnitude response (checked
// against sine waves through the library), and the SVG is well-formed XML
// holding that curve and the band centres with their requested levels.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "cli_harness.h"
#include "design/band_table.h"
#include "interface/presets.h"
#include "reference.h"

namespace cli_test {
namespace {

// Checks the response command by running the tool into a temporary directory and comparing what it
// wrote with values worked out here on their own. The parameterized fixture runs each case twice,
// once per test: one test feeds sine waves through the library and compares gains with the CSV
// rows, the other parses the SVG and compares it with the CSV of the same run and with the band
// table. ReadCsv serves both tests and the flat one, so a change of CSV format shows up there
// first. Attr and Collect are the small libxml2 layer under the SVG test.
struct Point {
    double hz, db;
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so need
// a void function. A row that does not parse fails the test but is still pushed, so index i in the
// result stays CSV row i + 1.
std::vector<Point> ReadCsv(const std::string& path) {
    std::vector<Point> points;
    const std::vector<std::string> lines = Lines(ReadFile(path));
    EXPECT_FALSE(lines.empty());
    // EXPECT does not stop the function, so this return keeps lines[0] below from reading an empty
    // vector.
    if (lines.empty()) return points;
    EXPECT_EQ(lines[0], "frequency_hz,response_db");
    for (size_t i = 1; i < lines.size(); ++i) {
        Point p{};
        EXPECT_EQ(std::sscanf(lines[i].c_str(), "%lf,%lf", &p.hz, &p.db), 2) << lines[i];
        points.push_back(p);
    }
    return points;
}

// Amplitude of the sinusoid at hz in x[from, from + count), by a least-squares
// fit of a sine and a cosine.
double Amplitude(const std::vector<double>& x, size_t from, size_t count, double hz, int rate) {
    // Radians per sample, so the loop index n can serve directly as time.
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    // Sums of the 2x2 normal equations: the products of sine and cosine with themselves, and of
    // the signal with each.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t n = from; n < from + count; ++n) {
        const double s = std::sin(w * static_cast<double>(n)),
                     c = std::cos(w * static_cast<double>(n));
        ss += s * s, cc += c * c, sc += s * c, xs += x[n] * s, xc += x[n] * c;
    }
    // The determinant nears zero when sine and cosine are not independent over the window, as at 0
    // Hz or at half the rate, where the sine vanishes at each whole n. Probe frequencies therefore
    // have to stay clear of both ends.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    // The root of the squared sum drops the phase, so a phase shift through the filters does not
    // change the result. Fitted parts of 3 and 4 give 5.
    return std::hypot(a, b);
}

// The gain in dB of the library at hz, from a sine wave after settling.
double SineGainDb(const EqCase& eq, int rate, double hz) {
    // The first 60000 samples only let the filters' start-up response die away: 7.5 s at 8000 Hz,
    // but 0.3125 s at 192000 Hz. The 32768 measured samples need not hold a whole number of
    // periods, since the fit allows for that.
    constexpr size_t SETTLE = 60000, MEASURE = 1 << 15;
    std::vector<int16_t> in(SETTLE + MEASURE);
    std::vector<double> x(in.size()), y(in.size());
    for (size_t n = 0; n < in.size(); ++n) {
        in[n] = static_cast<int16_t>(std::lrint(
            10000.0 * std::sin(2.0 * 3.14159265358979323846 * hz / rate * static_cast<double>(n))));
        // Keeps the rounded sample the library really gets, so the input amplitude is measured on
        // the same data as the output.
        x[n] = in[n];
    }
    std::vector<float> out(in.size());
    vemo_test::Context ctx = MakeContext(eq, rate, 1);
    // The length is in bytes, not samples. The float output also holds peaks past the 16-bit
    // range: 10000 raised by 12 dB is about 39800, which int16 output would clip.
    VemoDo_Float(ctx.get(), in.data(), out.data(), static_cast<int>(in.size() * sizeof(int16_t)));
    for (size_t n = 0; n < out.size(); ++n) y[n] = out[n];
    // Both amplitudes come from the same window, so the level of the test tone cancels and only
    // the gain is left. Twice the amplitude reads as about 6.02 dB.
    return 20.0 * std::log10(Amplitude(y, SETTLE, MEASURE, hz, rate) /
                             Amplitude(x, SETTLE, MEASURE, hz, rate));
}

struct ResponseCase {
    const char* name;
    int rate;
    EqCase eq;
    std::vector<double> probeHz;  // checked against sine waves
    // Bands expected to run, which may be fewer than the case asks for: 25 asked at 22050 Hz run
    // as 10.
    int bandsRun;
};

// gtest finds this by argument-dependent lookup and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

// The EqCase braces hold bands, preset (-1 for none), preamp and levels. A levels list may be
// shorter than the band count; the SVG test then expects the preset's level, or 0, for the rest.
// Keep new probes below half the case's rate.
std::vector<ResponseCase> ResponseCases() {
    return {
        {"preset4_10_at_44100", 44100, {10, 4, 0.0, {}}, {62, 1000, 8000}, 10},
        {"levels_31_at_48000",
         48000,
         {31, -1, 0.0, {6, -6, 6, -6, 6, -6, 0, 0, 12, 0, -12, 0, 3, 3, 3}},
         {25, 100, 2000, 16000},
         31},
        {"preset3_preamp_15_at_32000", 32000, {15, 3, -4.0, {}}, {50, 700, 12000}, 15},
        {"preset0_22050_runs_10", 22050, {25, 0, 0.0, {}}, {40, 3000, 10000}, 10},
        {"levels_25_at_8000",
         8000,
         {25, 2, 2.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
         {30, 150, 3000},
         25},
        // The extended rates, designed at the rate itself: the curve reaches
        // half of it.
        {"levels_31_at_96000",
         96000,
         {31, -1, 0.0, {6, -6, 6, -6, 6, -6, 0, 0, 12, 0, -12, 0, 3, 3, 3}},
         {40, 100, 2000, 16000, 40000},
         31},
        {"preset4_10_at_192000", 192000, {10, 4, 0.0, {}}, {62, 1000, 8000, 60000}, 10},
        {"levels_15_at_88200", 88200, {15, -1, -3.0, {0, 6, 0, -6}}, {63, 160, 10000}, 15},
    };
}

class ResponseOutput : public ::testing::TestWithParam<ResponseCase> {
protected:
    // Asks for both outputs in one run, so the SVG can be compared point by point with the CSV
    // beside it.
    std::vector<std::string> Args(const ResponseCase& c, const TempDir& dir) const {
        std::vector<std::string> args = {"response", "--rate", std::to_string(c.rate)};
        const std::vector<std::string> eq = c.eq.Args();
        args.insert(args.end(), eq.begin(), eq.end());
        args.insert(args.end(), {"--svg", dir.Path("r.svg"), "--csv", dir.Path("r.csv")});
        return args;
    }
};

TEST_P(ResponseOutput, CsvMatchesSineWavesThroughTheLibrary) {
    const ResponseCase& c = GetParam();
    TempDir dir;
    const RunResult r = RunTool(Args(c, dir));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Point> curve = ReadCsv(dir.Path("r.csv"));
    // Has to be an ASSERT: front() and back() below need a curve that is not empty.
    ASSERT_GT(curve.size(), 300u);
    EXPECT_DOUBLE_EQ(curve.front().hz, 20.0);
    EXPECT_DOUBLE_EQ(curve.back().hz, c.rate / 2.0);
    for (size_t i = 1; i < curve.size(); ++i) ASSERT_GT(curve[i].hz, curve[i - 1].hz);
    for (double probe : c.probeHz) {
        // The curve point nearest the probe frequency.
        size_t best = 0;
        // Distance is taken on a log scale, as a ratio of frequencies. For a probe of 1000 Hz, a
        // point at 990 (0.0101) beats one at 1012 (0.0119).
        for (size_t i = 0; i < curve.size(); ++i)
            if (std::fabs(std::log(curve[i].hz / probe)) <
                std::fabs(std::log(curve[best].hz / probe)))
                best = i;
        // The sine runs at the curve point's own frequency, not the probe's, so the gap between
        // the two adds no error.
        const double sine = SineGainDb(c.eq, c.rate, curve[best].hz);
        EXPECT_NEAR(curve[best].db, sine, 0.05) << "at " << curve[best].hz << " Hz";
    }
}

TEST(ResponseOutputFlat, IsZeroDbEverywhere) {
    TempDir dir;
    const RunResult r = RunTool({"response", "--csv", dir.Path("flat.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const Point& p : ReadCsv(dir.Path("flat.csv")))
        ASSERT_NEAR(p.db, 0.0, 0.001) << p.hz << " Hz";
    // Without --svg, no other file may appear in the directory.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"flat.csv"});
}

// A missing attribute reads as an empty string. xmlGetProp returns an allocated copy, which is
// released here once its text is in the std::string.
std::string Attr(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string s = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return s;
}

// Goes through the node, its later siblings and their children depth first, so the matches come
// out in document order. The pointers belong to the document and are dead after xmlFreeDoc.
void Collect(xmlNode* node, const char* name, std::vector<xmlNode*>* found) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE &&
            std::string(reinterpret_cast<const char*>(n->name)) == name)
            found->push_back(n);
        Collect(n->children, name, found);
    }
}

TEST_P(ResponseOutput, SvgHoldsTheCurveAndTheBands) {
    const ResponseCase& c = GetParam();
    TempDir dir;
    const RunResult r = RunTool(Args(c, dir));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Point> curve = ReadCsv(dir.Path("r.csv"));

    // XML_PARSE_NONET keeps the parser off the network, and XML_PARSE_NOERROR leaves the report to
    // the assertion below.
    xmlDoc* doc =
        xmlReadFile(dir.Path("r.svg").c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr) << "not well-formed XML";
    xmlNode* root = xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "svg");
    ASSERT_NE(root->ns, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "http://www.w3.org/2000/svg");

    // The curve: one point per CSV row, left to right across the plot, and
    // its heights in the same order as the dB values.
    std::vector<xmlNode*> polylines;
    Collect(root, "polyline", &polylines);
    xmlNode* line = nullptr;
    for (xmlNode* p : polylines)
        if (Attr(p, "id") == "response") line = p;
    ASSERT_NE(line, nullptr);
    std::istringstream points(Attr(line, "points"));
    std::vector<std::pair<double, double>> xy;
    double px, py;
    char comma;
    while (points >> px >> comma >> py) xy.push_back({px, py});
    // Equal sizes are what let index i mean the same point in xy and in curve below.
    ASSERT_EQ(xy.size(), curve.size());
    for (size_t i = 1; i < xy.size(); ++i) {
        ASSERT_GT(xy[i].first, xy[i - 1].first);
        // SVG y grows downward, so a higher gain must have a smaller y. Steps of 0.01 dB or less
        // are not compared: 1.00 to 1.05 must rise on the plot, 1.00 to 1.005 is skipped.
        if (curve[i].db > curve[i - 1].db + 0.01) {
            EXPECT_LT(xy[i].second, xy[i - 1].second) << i;
        }
        if (curve[i].db < curve[i - 1].db - 0.01) {
            EXPECT_GT(xy[i].second, xy[i - 1].second) << i;
        }
    }

    // The band marks: the library's centres on the axis, with the levels
    // asked for (the preset's by position, replaced by --levels).
    const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(c.eq.bands, c.rate)];
    ASSERT_EQ(row.bandCount, c.bandsRun);
    std::vector<double> wantHz, wantDb;
    for (int b = 0; b < row.bandCount; ++b) {
        const double hz = vemo::ScaleCentreToRate(row, b, c.rate);
        // Presets give levels for the first 15 bands only. With 25 bands, preset 2 and 13 typed
        // levels, bands 0 to 12 take the typed values (zeros too), 13 and 14 the preset's, and 15
        // to 24 get 0.
        double db = c.eq.preset >= 0 && b < 15 ? vemo::PresetLevels(c.eq.preset)[b] : 0.0;
        if (static_cast<size_t>(b) < c.eq.levels.size()) db = c.eq.levels[static_cast<size_t>(b)];
        // Centres below 20 Hz, where the curve starts, are expected to have no mark. Both lists
        // grow together so their indexes stay paired.
        if (hz >= 20.0) wantHz.push_back(hz), wantDb.push_back(db);
    }
    std::vector<xmlNode*> circles, marks;
    Collect(root, "circle", &circles);
    for (xmlNode* n : circles)
        if (Attr(n, "class") == "band") marks.push_back(n);
    ASSERT_EQ(marks.size(), wantHz.size());
    for (size_t i = 0; i < marks.size(); ++i) {
        // The tolerance is relative, 0.01 Hz at 1000 Hz, because the centre has been through
        // decimal text.
        EXPECT_NEAR(std::atof(Attr(marks[i], "data-hz").c_str()), wantHz[i], wantHz[i] * 1e-5);
        EXPECT_DOUBLE_EQ(std::atof(Attr(marks[i], "data-level").c_str()), wantDb[i]);
    }
    xmlFreeDoc(doc);

    const std::string svg = ReadFile(dir.Path("r.svg"));
    // The caption must state the bands that run, so the case asking for 25 at 22050 Hz has to say
    // "10 bands at 22050 Hz".
    EXPECT_NE(svg.find(std::to_string(c.bandsRun) + " bands at " + std::to_string(c.rate) + " Hz"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResponseOutput, ::testing::ValuesIn(ResponseCases()),
                         [](const ::testing::TestParamInfo<ResponseCase>& p) {
                             // The name becomes part of the test's name, so gtest needs it unique
                             // and made of letters, digits and underscores.
                             return p.param.name;
                         });

}  // namespace
}  // namespace cli_test
