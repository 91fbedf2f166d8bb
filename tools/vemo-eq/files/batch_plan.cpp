#include "batch_plan.h"

#include <sys/stat.h>

#include <map>
#include <utility>

#include "formats.h"

namespace vemo_eq {

namespace {

std::string BaseOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// DIR/NAME, with the extension of the format's name when given.
std::string OutputName(const std::string& dir, const std::string& input,
                       const std::string& format) {
    std::string base = BaseOf(input);
    const std::string ext = FormatExtension(format);
    if (!ext.empty()) {
        const size_t dot = base.find_last_of('.');
        if (dot != std::string::npos && dot > 0) base.resize(dot);
        base += "." + ext;
    }
    return (dir == "/" ? "" : dir) + "/" + base;
}

using Identity = std::pair<dev_t, ino_t>;

// Where an output goes: the file itself when it exists; else its nearest
// folder that exists and the path below it, so that outputs in two folders
// that are one through a link meet. False when nothing of the path exists.
bool PlaceOf(const std::string& path, std::pair<Identity, std::string>* place) {
    std::string folder = path, below;
    for (;;) {
        struct stat st;
        if (stat(folder.c_str(), &st) == 0) {
            *place = {Identity{st.st_dev, st.st_ino}, below};
            return true;
        }
        if (folder == "." || folder == "/") return false;
        const size_t slash = folder.find_last_of('/');
        const std::string part = folder.substr(slash == std::string::npos ? 0 : slash + 1);
        if (!part.empty()) below = below.empty() ? part : part + "/" + below;
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    }
}

std::string FoldCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::vector<BatchJob> OutputsInFolder(const std::vector<std::string>& inputs, std::string dir,
                                      const std::string& format) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::vector<BatchJob> jobs;
    for (const std::string& input : inputs) jobs.push_back({input, OutputName(dir, input, format)});
    return jobs;
}

std::vector<BatchClash> FindClashes(const std::vector<BatchJob>& jobs) {
    std::vector<BatchClash> clashes;
    std::map<std::string, size_t> byName;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const auto [it, fresh] = byName.emplace(jobs[j].output, j);
        if (!fresh)
            clashes.push_back({j, jobs[it->second].input + " and " + jobs[j].input +
                                      " would both be written to " + jobs[j].output +
                                      "; equalize them into different folders"});
    }
    // Where case is ignored (FAT and exFAT, macOS, Windows shares) names that
    // differ only in case are one file.
    std::map<std::string, size_t> byFolded;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const auto [it, fresh] = byFolded.emplace(FoldCase(jobs[j].output), j);
        const BatchJob& other = jobs[it->second];
        if (!fresh && other.output != jobs[j].output)
            clashes.push_back({j, other.output + " and " + jobs[j].output + " (the outputs of " +
                                      other.input + " and " + jobs[j].input +
                                      ") differ only in case, which makes them one file where "
                                      "case is ignored; equalize them into different folders"});
    }
    // No output may replace another job's input while it is being read, nor
    // be, through a link, the same file as another output. Each file is
    // stat'ed once.
    std::map<Identity, size_t> readFrom;
    std::map<std::pair<Identity, std::string>, size_t> writtenTo;
    for (size_t j = 0; j < jobs.size(); ++j) {
        struct stat in;
        if (stat(jobs[j].input.c_str(), &in) == 0)
            readFrom.emplace(Identity{in.st_dev, in.st_ino}, j);
    }
    for (size_t j = 0; j < jobs.size(); ++j) {
        std::pair<Identity, std::string> key;
        if (!PlaceOf(jobs[j].output, &key)) continue;
        const auto in = key.second.empty() ? readFrom.find(key.first) : readFrom.end();
        if (in != readFrom.end() && in->second != j)
            clashes.push_back({j, jobs[j].output + " (the output of " + jobs[j].input +
                                      ") is the input " + jobs[in->second].input +
                                      "; choose another --out-dir or --format"});
        const auto [other, fresh] = writtenTo.emplace(key, j);
        if (!fresh && byName[jobs[j].output] == j)
            clashes.push_back({j, jobs[other->second].output + " and " + jobs[j].output +
                                      " (the outputs of " + jobs[other->second].input + " and " +
                                      jobs[j].input +
                                      ") are one file; equalize them into different folders"});
    }
    return clashes;
}

}  // namespace vemo_eq
