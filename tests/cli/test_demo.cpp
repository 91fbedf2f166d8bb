// vemo-eq demo, the README's first command: it writes a test signal, its
// equalized version and the preset's response, and prints where.
#include <gtest/gtest.h>
#include <libxml/parser.h>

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
    for (const char* name : {"demo-input.wav", "demo-output.wav", "demo-response.svg", "demo-response.csv"}) {
        const std::string path = out + "/" + name;
        EXPECT_NE(r.out.find(path), std::string::npos) << "path not printed: " << path << "\n" << r.out;
        EXPECT_TRUE(Exists(path)) << path;
    }
    const Audio input = ReadAudio(out + "/demo-input.wav");
    EXPECT_GE(input.info.frames, 2 * input.info.samplerate) << "a few seconds of signal";
    const Audio output = ReadAudio(out + "/demo-output.wav");
    EXPECT_TRUE(output.pcm == Reference16(EqCase(10, 4, 0.0), input.pcm, input.info.samplerate,
                                          input.info.channels));
    xmlDoc* doc = xmlReadFile((out + "/demo-response.svg").c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);
    EXPECT_NE(ReadFile(out + "/demo-response.svg").find("preset 4"), std::string::npos);
}

}  // namespace
}  // namespace cli_test
