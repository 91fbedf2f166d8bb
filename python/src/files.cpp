#include "files.h"

#include <sndfile.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "design/band_table.h"
#include "files/files.h"
#include "files/formats.h"

namespace vemo_py {

namespace {

// "-" would name the standard streams; here it is a file of that name.
std::string FileName(const std::string& path) { return path == "-" ? "./-" : path; }

void CheckFormatName(const std::string& format) {
    if (!format.empty() && !vemo_eq::IsFormatName(format))
        throw py::value_error("format '" + format + "' is not known; use one of " +
                              vemo_eq::FormatNames());
}

// The settings of equalize_file's arguments, checked as set() checks them.
vemo_eq::EqSettings ReadFileSettings(py::handle bands, py::handle preset, py::handle preamp,
                                     py::handle levels, py::handle target) {
    // The rate comes from the file; any the library takes reads the rest.
    const Settings s = ReadSettings(bands, py::int_(44100), py::handle(), preset);
    vemo_eq::EqSettings eq;
    eq.bands = s.bands;
    eq.preset = s.preset ? *s.preset : -1;
    const double gain = ReadNumber("preamp", preamp);
    const auto bandLevels = ReadNumbers("levels", levels, s.bands);
    const auto targetDb = ReadNumbers("target", target, s.bands);
    if (targetDb) {
        if (bandLevels) throw py::value_error("give levels or target, not both");
        CheckRange("preamp", gain, MEASURED_DB);
        for (size_t i = 0; i < targetDb->size(); ++i)
            CheckRange("target", (*targetDb)[i], MEASURED_DB, static_cast<py::ssize_t>(i));
        eq.targetDb = *targetDb;
        eq.targetPreampDb = gain;
        return eq;
    }
    CheckRange("preamp", gain, PREAMP_LEVELS);
    eq.preampDb = gain;
    if (bandLevels) {
        for (size_t i = 0; i < bandLevels->size(); ++i)
            CheckRange("levels", (*bandLevels)[i], BAND_LEVELS, static_cast<py::ssize_t>(i));
        eq.levels = *bandLevels;
    }
    return eq;
}

// The report of src equalized into dst: (status, errnum, error, frames,
// rate, channels, bands, notes), status as vemo-eq exits (0 for success).
py::tuple EqualizeFile(const std::string& src, const std::string& dst, py::handle bands,
                       py::handle preset, py::handle preamp, py::handle levels, py::handle target,
                       bool floatOutput, const std::string& format, bool resample) {
    const vemo_eq::EqSettings eq = ReadFileSettings(bands, preset, preamp, levels, target);
    CheckFormatName(format);
    vemo_eq::FileOptions options;
    options.floatOutput = floatOutput;
    options.format = format;
    options.resample = resample;
    vemo_eq::FileReport report;
    {
        py::gil_scoped_release nogil;
        report = vemo_eq::EqualizeAudioFile(FileName(src), FileName(dst), eq, options);
    }
    return py::make_tuple(static_cast<int>(report.status), report.errnum, report.error,
                          report.frames, report.rate, report.channels, report.bands, report.notes);
}

// Refuses an output format (with float_output) that no input could be
// written in, at any rate the library takes, mono or stereo, in the words
// of the pipeline (a batch checks its settings once, before any file).
void CheckOutputFormat(const std::string& format, bool floatOutput) {
    CheckFormatName(format);
    if (format.empty()) return;  // each input's own format: per file
    vemo_eq::FileOptions options;
    options.format = format;
    options.floatOutput = floatOutput;
    std::string why;
    for (int rate : vemo::LAYER_SAMPLE_RATES) {
        for (int channels = 1; channels <= 2; ++channels) {
            try {
                vemo_eq::ChooseOutputFormat({"every output", "", false, false}, options,
                                            SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate);
                return;
            } catch (const vemo_eq::Failure& failure) {
                why = failure.message;
            }
        }
    }
    throw py::value_error(why);
}

// The jobs that must not run, as (index, reason): vemo-eq's batch planning.
std::vector<std::pair<size_t, std::string>> FindClashes(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<vemo_eq::BatchJob> jobs;
    for (const auto& [input, output] : pairs) jobs.push_back({input, output});
    std::vector<std::pair<size_t, std::string>> clashes;
    {
        py::gil_scoped_release nogil;
        for (const vemo_eq::BatchClash& c : vemo_eq::FindClashes(jobs))
            clashes.emplace_back(c.job, c.reason);
    }
    return clashes;
}

std::vector<std::string> FormatNames() {
    std::vector<std::string> names;
    const std::string all = vemo_eq::FormatNames();
    for (size_t at = 0; at <= all.size();) {
        const size_t comma = std::min(all.find(", ", at), all.size());
        names.push_back(all.substr(at, comma - at));
        at = comma + 2;
    }
    return names;
}

}  // namespace

void DefineFiles(py::module_& m) {
    m.def("_equalize_file", &EqualizeFile, py::arg("src"), py::arg("dst"), py::arg("bands"),
          py::arg("preset"), py::arg("preamp"), py::arg("levels"), py::arg("target"),
          py::arg("float_output"), py::arg("format"), py::arg("resample"),
          "_equalize_file(src, dst, bands, preset, preamp, levels, target, float_output, "
          "format, resample)\n--\n\n"
          "vemo-eq's file pipeline: (status, errnum, error, frames, rate, channels, bands, "
          "notes); see vemo.equalize_file.");
    m.def("_check_output_format", &CheckOutputFormat, py::arg("format"), py::arg("float_output"),
          "_check_output_format(format, float_output)\n--\n\n"
          "ValueError when no input could be written in that format.");
    m.def("_find_clashes", &FindClashes, py::arg("pairs"),
          "_find_clashes(pairs)\n--\n\n"
          "(index, reason) of every (input, output) pair whose output clashes, as vemo-eq's "
          "batch planning finds them.");
    m.def("_format_names", &FormatNames,
          "_format_names()\n--\n\nThe output format names vemo-eq takes, in its order.");
    m.def("_format_extension", &vemo_eq::FormatExtension, py::arg("name"),
          "_format_extension(name)\n--\n\nThe extension batch outputs get for a format name.");
}

}  // namespace vemo_py
