// Equalizing a file: libsndfile in, the library in fixed-size blocks, the
// output's format out, into an output that appears only when complete (or
// straight into a stream).
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "cli.h"
#include "equalize.h"
#include "equalizer.h"
#include "formats.h"
#include "input.h"
#include "layouts.h"
#include "messages.h"
#include "output.h"
#include "progress.h"
#include "sink.h"
#include "target.h"

namespace vemo_eq {

namespace {

// Describes sample formats finer than 16 bits, or returns "".
std::string WiderThan16(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_24: return "24-bit";
        case SF_FORMAT_PCM_32: return "32-bit";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        case SF_FORMAT_DWVW_24: return "24-bit";
        case SF_FORMAT_ALAC_20: return "20-bit";
        case SF_FORMAT_ALAC_24: return "24-bit";
        case SF_FORMAT_ALAC_32: return "32-bit";
        default: return "";
    }
}

// Starts the write-back of the output every this many bytes.
constexpr int64_t WRITE_BACK_BYTES = 8 << 20;

}  // namespace

void EqualizeStream(Source& in, Output& out, const EqSettings& eq, const FileOptions& options,
                    JobStatus* status, const std::function<void()>& tick) {
    const auto note = [&](const std::string& text) {
        if (!options.quiet) Note(text);
    };
    const SF_INFO& inInfo = in.info();
    const std::string& inName = in.name();
    if (inInfo.channels > 2)
        Fail(ExitCode::Input, inName + ": has " + std::to_string(inInfo.channels) +
                                  " channels; vemo equalizes mono or stereo only");
    if (inInfo.channels < 1) Fail(ExitCode::Input, inName + ": has no audio channels");
    if (!IsSupportedRate(inInfo.samplerate))
        Fail(ExitCode::Input, inName + ": sample rate " + std::to_string(inInfo.samplerate) +
                                  " Hz is not supported; vemo takes " + SupportedRatesText());
    const int rate = inInfo.samplerate;
    const int channels = inInfo.channels;
    const Layout layout = LayoutFor(eq.bands, rate);
    if (eq.levels.size() > static_cast<size_t>(layout.bands))
        Fail(ExitCode::Usage, inName + ": " + std::to_string(rate) + " Hz always runs " +
                                  std::to_string(layout.bands) + " bands, but --levels gives " +
                                  std::to_string(eq.levels.size()));
    if (eq.targetDb.size() > static_cast<size_t>(layout.bands))
        Fail(ExitCode::Usage, inName + ": " + std::to_string(rate) + " Hz always runs " +
                                  std::to_string(layout.bands) + " bands, but --target gives " +
                                  std::to_string(eq.targetDb.size()));
    if (out.IsFile(in.dev(), in.ino()))
        Fail(ExitCode::Output,
             out.name() + ": is the input file; write the output to another file");
    const OutputFormat format = ChooseOutputFormat(out.name(), out.path(), options, inInfo.format,
                                                   channels, rate, !out.seekable());

    const std::string wide = WiderThan16(inInfo.format & SF_FORMAT_SUBMASK);
    if (!wide.empty()) note(inName + " has " + wide + " samples; they are reduced to 16 bits");
    if (layout.bands != eq.bands)
        note(inName + " is " + std::to_string(rate) + " Hz, which always runs " +
             std::to_string(layout.bands) + " bands; --bands " + std::to_string(eq.bands) +
             " does not apply");

    if (eq.printLevels || !eq.targetDb.empty()) {
        const AppliedSettings applied = ApplyTarget(eq, rate);
        if (eq.printLevels) Say(inName + ": " + LevelsLine(applied, rate));
        if (!applied.met)
            note(inName + ": the target is beyond what the bands can reach; the closest fit is " +
                 FormatNumber(std::round(applied.worstErrorDb * 100) / 100) +
                 " dB off at a centre");
    }
    Equalizer equalizer(eq, rate, channels);
    const size_t block = static_cast<size_t>(options.blockFrames);
    Sink sink(out, format, rate, channels, block);
    sink.CopyTags(in.file());

    std::vector<int16_t> samples(block * static_cast<size_t>(channels));
    std::vector<float> floats(options.floatOutput ? samples.size() : 0);
    const int64_t total = in.lengthKnown() ? inInfo.frames : 0;
    if (status) status->framesTotal = total;
    int64_t done = 0, sinceWriteBack = 0;
    for (;;) {
        const sf_count_t frames = in.Read(samples.data(), static_cast<sf_count_t>(block));
        if (frames <= 0) break;
        const size_t n = static_cast<size_t>(frames);
        if (options.floatOutput) {
            equalizer.Process(samples.data(), floats.data(), n);
            sink.Write(floats.data(), n);
        } else {
            equalizer.Process(samples.data(), n);
            sink.Write(samples.data(), n);
        }
        done += frames;
        sinceWriteBack += frames * channels * (options.floatOutput ? 4 : 2);
        if (sinceWriteBack >= WRITE_BACK_BYTES) {
            out.StartWriteBack();
            sinceWriteBack = 0;
        }
        if (status) status->framesDone = done;
        if (tick) tick();
    }
    sink.Close();
    out.Finish();
    if (total > 0 && done < total)
        note(inName + " ends early: its header promises " + std::to_string(total) + " frames, " +
             std::to_string(done) + " were read");
}

void EqualizeFile(const std::string& input, const std::string& output, const EqSettings& eq,
                  const FileOptions& options) {
    std::unique_ptr<Source> in = Source::Open(input);
    std::unique_ptr<Output> out = Output::Open(output);
    const int64_t frames = in->lengthKnown() ? in->info().frames : 0;
    const int rate = in->info().samplerate;
    Progress progress(!options.quiet && rate > 0 && frames > Progress::MIN_SECONDS * rate);
    JobStatus status;
    EqualizeStream(*in, *out, eq, options, &status, [&] {
        if (frames > 0)
            progress.Update(static_cast<double>(status.framesDone) / static_cast<double>(frames));
    });
    out->Commit();
    progress.Finish();
}

}  // namespace vemo_eq
