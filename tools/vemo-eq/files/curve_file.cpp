/*
 * Turns the text of a curve file into matching lists of frequencies and levels, or stops the run
 * with a message. ReadCurveFile loads the bytes and hands them to ParseCurve, which sorts each
 * line into blank, comment, GraphicEQ, header or point and passes the points to a Reader. The
 * Reader keeps the line number beside each point, so that Check, run once after the last line, can
 * still name the line at fault. Syntax faults therefore stop at the first bad line, while order
 * and range faults show only once the whole text has parsed.
 */
#include "curve_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "failure.h"
#include "match/curve.h"
#include "settings.h"

namespace vemo_eq {

namespace {

// A curve file larger than this is something else (a measurement at 1/96
// octave is some 50 KB).
constexpr std::streamoff MAX_CURVE_FILE = 16 << 20;

std::string Trim(const std::string& s) {
    // [a, b) shrinks from both ends: " 20 " ends at a = 1, b = 3, and all blanks give "". The
    // casts keep bytes above 127 from reaching isspace as negative values, which is undefined.
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Only s is folded, so prefix must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// The whole field as a number (finite or not).
bool Number(const std::string& field, double* v) {
    if (field.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    *v = std::strtod(field.c_str(), &end);
    // Text left over, as in "3dB", fails here, and so does 1e999 (ERANGE); "inf" passes and is
    // left to Add.
    return end == field.c_str() + field.size() && errno != ERANGE;
}

// The two fields of a CSV line: split at the first comma (or semicolon),
// else at the run of spaces or tabs.
bool Fields(const std::string& line, std::string* a, std::string* b) {
    size_t cut = line.find_first_of(",;");
    size_t next = cut + 1;
    if (cut == std::string::npos) {
        cut = line.find_first_of(" \t");
        if (cut == std::string::npos) return false;
        // Both callers pass trimmed text, so something other than a blank follows the run and next
        // is a valid position.
        next = line.find_first_not_of(" \t", cut);
    }
    *a = Trim(line.substr(0, cut));
    *b = Trim(line.substr(next));
    return true;
}

struct Reader {
    std::string name;
    CurvePoints points;
    std::vector<int> lines;  // the line each point came from

    [[noreturn]] void Stop(int line, const std::string& what) const {
        Fail(ExitCode::Usage, "--curve " + name + ": " +
                                  (line > 0 ? "line " + std::to_string(line) + ": " : "") + what);
    }

    void Add(int line, const std::string& hzText, const std::string& dbText,
             const std::string& shown) {
        double hz, db;
        if (!Number(hzText, &hz) || !Number(dbText, &db))
            Stop(line, "'" + shown + "' is not a frequency in Hz and a level in dB");
        if (!std::isfinite(hz) || !std::isfinite(db))
            Stop(line, "'" + shown + "' is not a pair of finite numbers");
        // The three lists grow together, after the checks, so one index serves them all in Check.
        points.hz.push_back(hz);
        points.db.push_back(db);
        lines.push_back(line);
    }

    // "GraphicEQ: 20 -1.2; 25 0.4; ..."
    void GraphicEq(int line, const std::string& text) {
        std::stringstream pairs(text.substr(text.find(':') + 1));
        std::string pair;
        while (std::getline(pairs, pair, ';')) {
            pair = Trim(pair);
            // A closing semicolon, or two in a row, leaves an empty pair.
            if (pair.empty()) continue;
            std::string hz, db;
            if (!Fields(pair, &hz, &db) || db.find_first_of(" \t") != std::string::npos)
                Stop(line, "'" + pair + "' is not a frequency in Hz and a level in dB");
            Add(line, hz, db, pair);
        }
    }

    void Check() const {
        // Must come first: i starts at 0 and the frequency at i is formatted below even when there
        // is no fault.
        if (points.hz.empty())
            Stop(0, "no points (give Hz,dB lines, or a line GraphicEQ: Hz dB; Hz dB; ...)");
        int i = 0;
        const vemo::match::CurveFault fault = vemo::match::FindCurveFault(
            static_cast<int>(points.hz.size()), points.hz.data(), points.db.data(), &i);
        const std::string hz = FormatNumber(points.hz[static_cast<size_t>(i)]);
        if (fault == vemo::match::CurveFault::NotPositive)
            Stop(lines[static_cast<size_t>(i)], hz + " Hz: frequencies must be above 0 Hz");
        if (fault == vemo::match::CurveFault::NotRising)
            Stop(lines[static_cast<size_t>(i)],
                 hz + " Hz after " + FormatNumber(points.hz[static_cast<size_t>(i - 1)]) +
                     " Hz: the frequencies must rise, each once");
        for (size_t k = 0; k < points.db.size(); ++k)
            if (std::fabs(points.db[k]) > MAX_LEVEL_DB)
                Stop(lines[k], FormatNumber(points.db[k]) + " dB is out of range (-" +
                                   FormatNumber(MAX_LEVEL_DB) + " to +" +
                                   FormatNumber(MAX_LEVEL_DB) + ")");
    }
};

}  // namespace

CurvePoints ParseCurve(const std::string& text, const std::string& name) {
    Reader r{name, {}, {}};
    // A UTF-8 byte order mark is dropped, or a first point "20,1" would not read as a number and
    // would be passed over as a header.
    std::stringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    std::string raw;
    int line = 0;
    bool graphicEq = false, first = true;
    while (std::getline(in, raw)) {
        // Blank and comment lines count too, so the messages match an editor's numbering.
        ++line;
        const std::string s = Trim(raw);
        if (s.empty() || s[0] == '#') continue;
        if (StartsWithNoCase(s, "graphiceq:")) {
            // Comments leave first set, but a header, a point or an earlier GraphicEQ line has
            // cleared it.
            if (!first) r.Stop(line, "a GraphicEQ line after other lines");
            r.GraphicEq(line, s);
            graphicEq = true;
            first = false;
            continue;
        }
        if (graphicEq)
            r.Stop(line, "'" + s + "' after the GraphicEQ line" +
                             (StartsWithNoCase(s, "preamp:")
                                  ? std::string(" (give a gain with --target-preamp)")
                                  : std::string()));
        std::string hz, db;
        double v;
        const bool split = Fields(s, &hz, &db);
        // The first field alone decides: "20,abc" counts as a point and Add refuses it. Clearing
        // first below allows one header at most.
        if (first && !(split && Number(hz, &v))) {
            // A header line ("frequency,gain") before the first point.
            if (StartsWithNoCase(s, "preamp:"))
                r.Stop(line, "'" + s +
                                 "' is not part of a curve (give a gain with "
                                 "--target-preamp)");
            first = false;
            continue;
        }
        first = false;
        if (!split) r.Stop(line, "'" + s + "' is not a frequency in Hz and a level in dB");
        r.Add(line, hz, db, s);
    }
    r.Check();
    return r.points;
}

CurvePoints ReadCurveFile(const std::string& path) {
    if (path == "-") Fail(ExitCode::Usage, "--curve: give a file ('-' is the audio's)");
    std::ifstream file(path, std::ios::binary);
    if (!file) FailSystem(ExitCode::Usage, errno, "--curve " + path + ": " + std::strerror(errno));
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure; both bounds are checked before size is used to allocate the text.
    if (size < 0 || size > MAX_CURVE_FILE)
        Fail(ExitCode::Usage, "--curve " + path + ": not a curve (larger than 16 MB)");
    file.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    if (!file.read(&text[0], size))
        FailSystem(ExitCode::Usage, errno, "--curve " + path + ": cannot be read");
    return ParseCurve(text, path);
}

}  // namespace vemo_eq
