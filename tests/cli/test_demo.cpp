// vemo-eq demo, the README's first command: it writes a test signal, its
// equalized version and the preset's response, and prints where.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

#include "cli_harness.h"
#include "reference.h"

namespace cli_test {
namespace {

TEST(Demo, WritesSignalEqualizedFileAndResponse) {
    TempDir dir;
    const std::string out = dir.Path("demo");  // created by the tool
    const RunResult r = RunTool({"demo", "--out-dir", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* name :
         {"demo-input.wav", "demo-output.wav", "demo-response.svg", "demo-response.csv"}) {
        const std::string path = out + "/" + name;
        EXPECT_NE(r.out.find(path), std::string::npos) << "path not printed: " << path << "\n"
                                                       << r.out;
        EXPECT_TRUE(Exists(path)) << path;
    }
    const Audio input = ReadAudio(out + "/demo-input.wav");
    EXPECT_GE(input.info.frames, 2 * input.info.samplerate) << "a few seconds of signal";
    const Audio output = ReadAudio(out + "/demo-output.wav");
    EXPECT_TRUE(output.pcm == Reference16(EqCase(10, 4, 0.0), input.pcm, input.info.samplerate,
                                          input.info.channels));
    xmlDoc* doc = xmlReadFile((out + "/demo-response.svg").c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);
    EXPECT_NE(ReadFile(out + "/demo-response.svg").find("preset 4"), std::string::npos);

    // A few measured numbers: preset 4 lifts the lows and low mids and cuts
    // the highs, and the peak goes up.
    std::map<std::string, std::pair<double, double>> measured;
    const std::regex row(R"(^    (level .+?|peak)\s+(-?\d+\.\d)\s+(-?\d+\.\d)$)");
    for (const std::string& line : Lines(r.out)) {
        std::smatch m;
        if (std::regex_match(line, m, row)) measured[m[1]] = {std::stod(m[2]), std::stod(m[3])};
    }
    ASSERT_EQ(measured.size(), 5u) << r.out;
    EXPECT_GT(measured["level below 250 Hz"].second, measured["level below 250 Hz"].first + 3)
        << r.out;
    EXPECT_GT(measured["level 250 Hz to 2 kHz"].second, measured["level 250 Hz to 2 kHz"].first + 3)
        << r.out;
    EXPECT_LT(measured["level above 6 kHz"].second, measured["level above 6 kHz"].first - 2)
        << r.out;
    EXPECT_GT(measured["peak"].second, measured["peak"].first) << r.out;
    // The numbers are those of the files: the input's peak in dB full scale.
    int peak = 0;
    for (int16_t v : input.pcm) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_NEAR(measured["peak"].first, 20 * std::log10(peak / 32768.0), 0.051);
}

}  // namespace
}  // namespace cli_test
