// Drawing a measured response as SVG, and writing it as CSV.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "files/layouts.h"
#include "files/target.h"
#include "interface/response_grid.h"
#include "svg.h"

namespace vemo_eq {

namespace {

// The plot between the title lines above and the axis names and the legend
// below: nothing drawn outside it covers the curve, the dots or their labels.
constexpr double WIDTH = 960, HEIGHT = 600;
// SVG's y grows downwards, so TOP is the smaller number. The plot is 850 units wide and 400 high.
constexpr double LEFT = 80, RIGHT = 930, TOP = 100, BOTTOM = 500;
// The subtitle (the levels or targets) wraps at this many characters of 12
// px type, three lines at most above the plot.
constexpr size_t SUBTITLE_CHARS = 130;
// Axes::X divides by this and takes a logarithm, so it must stay above zero.
constexpr double LOWEST_HZ = vemo::RESPONSE_LOWEST_HZ;  // where the measured curve starts

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Fits both element text and double-quoted attributes. One pass over the input means that the
// ampersand of an entity just written is not escaped again: "a<b" becomes "a&lt;b".
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string HzLabel(double hz) {
    if (hz >= 1000) return FormatNumber(hz / 1000) + "k";
    return FormatNumber(hz);
}

// Only positive values need a sign added; zero stays bare.
std::string DbLabel(double db) {
    if (db > 0) return "+" + FormatNumber(db);
    return FormatNumber(db);
}

// Maps Hz and dB to picture units for the grid, the dots and the curves alike, so that they line
// up. It needs nyquist above LOWEST_HZ and dbHigh above dbLow, or the divisions fail.
struct Axes {
    double nyquist, dbLow, dbHigh;
    double step;  // between dB lines
    // Logarithmic: equal ratios of frequency get equal widths. LOWEST_HZ gives 0 of the width, x =
    // 80, and nyquist gives all of it, x = 930.
    double X(double hz) const {
        return LEFT + std::log(hz / LOWEST_HZ) / std::log(nyquist / LOWEST_HZ) * (RIGHT - LEFT);
    }
    // Linear and turned over, as y grows downwards. On an axis from -12 to +12, 0 dB lies at 500 -
    // 12/24 * 400 = 300.
    double Y(double db) const { return BOTTOM - (db - dbLow) / (dbHigh - dbLow) * (BOTTOM - TOP); }
};

// The dB range: everything drawn, at least +-12 dB, whole steps of 6 dB,
// and no deeper than -60 dB (a deep notch is clipped).
Axes ChooseAxes(const Response& response, const std::vector<double>& levels) {
    Axes axes{response.rate / 2.0, 0, 0, 0};
    // Starting both at 0 keeps the 0 dB line on the axis even when all values lie on one side of
    // it.
    double lo = 0, hi = 0;
    for (double db : response.db) lo = std::min(lo, db), hi = std::max(hi, db);
    for (double db : levels) lo = std::min(lo, db), hi = std::max(hi, db);
    // The added 1 dB leaves room above the highest value: 11 gives 12, but 12 gives ceil(13 / 6) *
    // 6 = 18.
    axes.dbHigh = std::max(12.0, std::ceil((hi + 1.0) / 6.0) * 6.0);
    // The same margin downwards, then the floor: -20 gives floor(-21 / 6) * 6 = -24, while -70
    // would give -72 and is held at -60.
    axes.dbLow = std::max(-60.0, std::min(-12.0, std::floor((lo - 1.0) / 6.0) * 6.0));
    const double span = axes.dbHigh - axes.dbLow;
    axes.step = span <= 24 ? 3 : span <= 60 ? 6 : 12;
    return axes;
}

// Words joined by spaces into lines of at most `width` characters (a word
// longer than that has a line of its own).
std::vector<std::string> Wrap(const std::vector<std::string>& words, size_t width) {
    // One empty line to begin with, so that back() is valid; no words at all still return that one
    // line.
    std::vector<std::string> lines(1);
    for (const std::string& w : words) {
        // The 1 counts the joining space. At width 130 a line of 125 takes a word of 4 (125 + 1 +
        // 4 = 130), but a word of 5 starts a new line.
        if (!lines.back().empty() && lines.back().size() + 1 + w.size() > width)
            lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + w;
    }
    return lines;
}

// A file's name for a title: its last component, the middle left out when
// long.
std::string ShortName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // 14 + 3 + 14 makes 31, so a shortened name is within the limit of 32 and keeps its extension
    // if that is short.
    if (name.size() > 32) name = name.substr(0, 14) + "..." + name.substr(name.size() - 14);
    return name;
}

// The document's start, its title and the title lines.
std::string Head(const Response& response, const EqSettings& eq, int bands,
                 const std::vector<double>& levels) {
    const bool targets = Matched(eq);
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(WIDTH) + "\" height=\"" +
         Num(HEIGHT) + "\" viewBox=\"0 0 " + Num(WIDTH) + " " + Num(HEIGHT) +
         "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\">\n";
    const std::string title = "vemo-eq response: " + DescribeSettings(eq, bands, response.rate);
    s += "<title>" + Escape(title) + "</title>\n";
    // Painted first because later elements lie on top of earlier ones.
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // The id "plot" is what the polylines of TargetLine and Curve refer to; change it in all three
    // places or they lose their clipping.
    s += "<defs><clipPath id=\"plot\"><rect x=\"" + Num(LEFT) + "\" y=\"" + Num(TOP) +
         "\" width=\"" + Num(RIGHT - LEFT) + "\" height=\"" + Num(BOTTOM - TOP) +
         "\"/></clipPath></defs>\n";
    // The order of the cases matters: a target curve is named first, then plain targets, and only
    // without either do the preset and preamp appear. A negative preset means none. The text is
    // escaped when written, since a file name may hold markup characters.
    std::string line1 =
        std::to_string(bands) + " bands at " + std::to_string(response.rate) + " Hz, " +
        (!eq.curveHz.empty() ? "matched to " + ShortName(eq.curveName)
         : targets           ? "levels matched to the targets"
                   : (eq.preset >= 0 ? "preset " + std::to_string(eq.preset) : "no preset") +
                         ", preamp " + DbLabel(eq.preampDb));
    s += "<text x=\"" + Num(LEFT) +
         "\" y=\"32\" font-size=\"20\" font-weight=\"bold\" fill=\"#222\">"
         "vemo-eq response: " +
         Escape(line1) + "</text>\n";
    std::vector<std::string> words;
    if (!eq.curveHz.empty()) {
        const std::string about =
            "target curve: " + std::to_string(eq.curveHz.size()) + " points, " +
            FormatNumber(eq.curveHz.front()) + " to " + FormatNumber(eq.curveHz.back()) + " Hz" +
            (eq.targetPreampDb != 0.0 ? ", " + DbLabel(eq.targetPreampDb) + " dB overall" : "") +
            (eq.fitRms ? "; the least RMS error" : "; the least worst error") +
            " from 20 Hz to 0.45 x the rate";
        // Splits the sentence at its spaces so that Wrap can break it. For the last word find
        // returns npos, which min turns into the text's length; `at` then passes the end and the
        // loop stops.
        for (size_t at = 0; at < about.size();) {
            const size_t space = std::min(about.find(' ', at), about.size());
            words.push_back(about.substr(at, space - at));
            at = space + 1;
        }
    } else {
        words.push_back(targets ? "targets (dB at the centres, lowest first):"
                                : "band levels (the library's scale, lowest first):");
        for (double l : levels) words.push_back(DbLabel(l));
    }
    // Baselines 14 units apart: three lines sit at 54, 68 and 82, clear of the plot's top at 100.
    // A fourth at 96 would crowd it.
    double y = 54;
    for (const std::string& line : Wrap(words, SUBTITLE_CHARS)) {
        s += "<text class=\"subtitle\" x=\"" + Num(LEFT) + "\" y=\"" + Num(y) +
             "\" font-size=\"12\" fill=\"#555\">" + Escape(line) + "</text>\n";
        y += 14;
    }
    return s;
}

// The grid: dB lines and labels; frequency lines, 1-2-5 labelled and the
// other whole multiples light; the frame and the axis names.
std::string Grid(const Axes& axes) {
    std::string s = "<g id=\"grid\" stroke-width=\"1\">\n";
    // The bounds and steps are whole numbers, so the sum has no rounding error and the exact test
    // for the darker 0 dB line below works.
    for (double db = axes.dbLow; db <= axes.dbHigh + 1e-9; db += axes.step) {
        const double y = axes.Y(db);
        s += "<line x1=\"" + Num(LEFT) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(RIGHT) +
             "\" y2=\"" + Num(y) + "\" stroke=\"" + (db == 0 ? "#888" : "#ddd") + "\"/>\n";
        // Text is placed by its baseline; 4 units lower puts the middle of the digits on the line.
        s += "<text x=\"" + Num(LEFT - 8) + "\" y=\"" + Num(y + 4) +
             "\" font-size=\"12\" text-anchor=\"end\" fill=\"#333\" stroke=\"none\">" +
             DbLabel(db) + "</text>\n";
    }
    // Runs through each decade's multiples 1 to 9 and skips those off the axis. At a rate of 48000
    // the axis ends at 24000, so the last decade draws 10000 and 20000 only.
    for (double decade = 10; decade <= axes.nyquist; decade *= 10) {
        for (int m = 1; m <= 9; ++m) {
            const double hz = decade * m;
            if (hz < LOWEST_HZ || hz > axes.nyquist) continue;
            const bool major = m == 1 || m == 2 || m == 5;
            const double x = axes.X(hz);
            s += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(TOP) + "\" x2=\"" + Num(x) + "\" y2=\"" +
                 Num(BOTTOM) + "\" stroke=\"" + (major ? "#ccc" : "#eee") + "\"/>\n";
            if (major)
                s += "<text x=\"" + Num(x) + "\" y=\"" + Num(BOTTOM + 18) +
                     "\" font-size=\"12\" text-anchor=\"middle\" fill=\"#333\" stroke=\"none\">" +
                     HzLabel(hz) + "</text>\n";
        }
    }
    s += "</g>\n";
    // Drawn after the grid so that the frame covers the ends of its lines.
    s += "<rect x=\"" + Num(LEFT) + "\" y=\"" + Num(TOP) + "\" width=\"" + Num(RIGHT - LEFT) +
         "\" height=\"" + Num(BOTTOM - TOP) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    s += "<text x=\"" + Num((LEFT + RIGHT) / 2) + "\" y=\"" + Num(BOTTOM + 44) +
         "\" font-size=\"14\" text-anchor=\"middle\" fill=\"#222\">frequency (Hz)</text>\n";
    s += "<text transform=\"translate(24 " + Num((TOP + BOTTOM) / 2) +
         ") rotate(-90)\" font-size=\"14\" text-anchor=\"middle\" fill=\"#222\">response "
         "(dB)</text>\n";
    return s;
}

// The band centres with their levels (`labels`: written beside them);
// `hidden` counts those that fall outside the axis.
std::string Bands(const Axes& axes, const Layout& layout, const std::vector<double>& levels,
                  bool targets, bool labels, int* hidden) {
    std::string s = "<g id=\"bands\">\n";
    for (int b = 0; b < layout.bands; ++b) {
        const double hz = layout.centres[static_cast<size_t>(b)];
        const double db = levels[static_cast<size_t>(b)];
        if (hz < LOWEST_HZ || hz > axes.nyquist) {
            // Added to, not set, so the caller must start it at zero.
            ++*hidden;
            continue;
        }
        // A level below the axis has its dot on the bottom edge, while its label and data
        // attribute keep the true value. No upper limit is needed, because ChooseAxes made room
        // for these same levels.
        const double x = axes.X(hz), y = axes.Y(std::max(db, axes.dbLow));
        // The stem starts at 0 dB, which ChooseAxes keeps on the axis.
        s += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(axes.Y(0)) + "\" x2=\"" + Num(x) +
             "\" y2=\"" + Num(y) +
             "\" stroke=\"#e65100\" stroke-width=\"1\" stroke-dasharray=\"3 2\"/>\n";
        // data-db: a target in dB; data-level: a level in the library's scale.
        s += "<circle class=\"band\" data-hz=\"" + FormatNumber(hz) + "\" " +
             (targets ? "data-db" : "data-level") + "=\"" + FormatNumber(db) + "\" cx=\"" + Num(x) +
             "\" cy=\"" + Num(y) + "\" r=\"4.5\" fill=\"#e65100\"><title>" + FormatNumber(hz) +
             " Hz: " + (targets ? "target " + DbLabel(db) + " dB" : "level " + DbLabel(db)) +
             "</title></circle>\n";
        // The label goes on the side away from the stem: above the dot for zero and up, below it
        // for negative levels.
        if (labels)
            s += "<text x=\"" + Num(x) + "\" y=\"" + Num(db >= 0 ? y - 9 : y + 17) +
                 "\" font-size=\"10\" text-anchor=\"middle\" fill=\"#bf360c\">" + DbLabel(db) +
                 "</text>\n";
    }
    return s + "</g>\n";
}

// The points of a polyline over the measured frequencies, at dbAt(i) dB.
template <typename DbAt>
std::string Points(const Axes& axes, const Response& response, DbAt dbAt) {
    std::string s;
    for (size_t i = 0; i < response.hz.size(); ++i) {
        if (i) s += ' ';
        // Values are held 10 dB below the axis, not at its edge: a deep notch then leaves the plot
        // and is clipped, where a limit at dbLow would draw a false flat floor. It also turns
        // minus infinity into a finite coordinate.
        s += Num(axes.X(response.hz[i])) + "," + Num(axes.Y(std::max(dbAt(i), axes.dbLow - 10)));
    }
    return s;
}

// The target curve (--curve), dashed, at the frequencies of the measured
// one.
std::string TargetLine(const Axes& axes, const Response& response, const EqSettings& eq) {
    // The axis is chosen from the measured curve and the targets at the band centres, so a peak of
    // the target curve between centres may be clipped.
    return "<polyline id=\"target\" clip-path=\"url(#plot)\" fill=\"none\" stroke=\"#e65100\" "
           "stroke-width=\"1.5\" stroke-dasharray=\"6 3\" points=\"" +
           Points(axes, response, [&](size_t i) { return CurveAt(eq, response.hz[i]); }) + "\"/>\n";
}

// The measured curve.
std::string Curve(const Axes& axes, const Response& response) {
    return "<polyline id=\"response\" clip-path=\"url(#plot)\" fill=\"none\" stroke=\"#1565c0\" "
           "stroke-width=\"2\" stroke-linejoin=\"round\" points=\"" +
           Points(axes, response, [&](size_t i) { return response.db[i]; }) + "\"/>\n";
}

std::string Legend(bool targets, bool curve, int hidden) {
    // At 572, below the axis name at 544 and inside the height of 600.
    const double y = BOTTOM + 72;
    double x = LEFT;
    std::string s = "<g id=\"legend\">\n";
    s += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(y - 4) + "\" x2=\"" + Num(x + 24) + "\" y2=\"" +
         Num(y - 4) + "\" stroke=\"#1565c0\" stroke-width=\"2\"/>\n";
    s += "<text x=\"" + Num(x + 32) + "\" y=\"" + Num(y) +
         "\" font-size=\"12\" fill=\"#222\">measured response</text>\n";
    x += 200;
    // The sample repeats the colour and dashes of TargetLine, or the dot of Bands; keep them
    // alike. With a curve the dots go unexplained here, as the dashed line passes for both.
    if (curve)
        s += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(y - 4) + "\" x2=\"" + Num(x + 24) +
             "\" y2=\"" + Num(y - 4) +
             "\" stroke=\"#e65100\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>\n";
    else
        s += "<circle cx=\"" + Num(x + 12) + "\" cy=\"" + Num(y - 4) +
             "\" r=\"4.5\" fill=\"#e65100\"/>\n";
    s += "<text x=\"" + Num(x + 32) + "\" y=\"" + Num(y) + "\" font-size=\"12\" fill=\"#222\">" +
         (curve     ? "target curve (dB)"
          : targets ? "band centre at its target (dB)"
                    : "band centre at its requested level (the library's scale)") +
         "</text>\n";
    if (hidden > 0)
        s += "<text x=\"" + Num(RIGHT) + "\" y=\"" + Num(y) +
             "\" font-size=\"11\" text-anchor=\"end\" fill=\"#555\">" + std::to_string(hidden) +
             " band" + (hidden == 1 ? " lies" : "s lie") + " below 20 Hz at this rate</text>\n";
    return s + "</g>\n";
}

}  // namespace

// Settles the layout, the levels and the axes first, then joins the parts in drawing order, later
// ones on top: grid, dots, target curve, measured curve. `levels` must hold a value for each band
// of the layout, since Bands indexes it by band.
std::string ResponseSvg(const Response& response, const EqSettings& eq) {
    const Layout layout = LayoutFor(eq.bands, response.rate);
    // The dots: the levels asked for, or with --target the targets (with
    // --curve the curve at the centres, and the curve itself dashed).
    const bool targets = Matched(eq), curve = !eq.curveHz.empty();
    const std::vector<double> levels =
        targets ? TargetCurve(eq, layout) : RequestedLevels(eq, layout.bands);
    const Axes axes = ChooseAxes(response, levels);
    int hidden = 0;
    std::string s = Head(response, eq, layout.bands, levels) + Grid(axes);
    // Fills `hidden`, so it has to run before Legend, which prints the count. With a target curve
    // the dots carry no written labels, only their tooltips.
    s += Bands(axes, layout, levels, targets, !curve, &hidden);
    if (curve) s += TargetLine(axes, response, eq);
    s += Curve(axes, response);
    s += Legend(targets, curve, hidden);
    return s + "</svg>\n";
}

std::string ResponseCsv(const Response& response) {
    std::string s = "frequency_hz,response_db\n";
    char line[64];
    for (size_t i = 0; i < response.hz.size(); ++i) {
        // Needs a dB value for each frequency. A row such as "1000.000,-3.0103" is far shorter
        // than the buffer.
        std::snprintf(line, sizeof line, "%.3f,%.4f\n", response.hz[i], response.db[i]);
        s += line;
    }
    return s;
}

}  // namespace vemo_eq
