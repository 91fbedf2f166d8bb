// Equalizing a file on three threads: a reader (libsndfile in, blocks of
// fixed size), the engine (the library, on the calling thread) and a writer
// (the output's format out, with early write-back), joined by queues of
// blocks allocated once. The output is bit for bit one library call over the
// whole file, whatever the block size and the number of blocks in flight.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli.h"
#include "equalize.h"
#include "equalizer.h"
#include "formats.h"
#include "input.h"
#include "layouts.h"
#include "messages.h"
#include "output.h"
#include "pipeline.h"
#include "progress.h"
#include "resample.h"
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

// "a, b and c"
std::string Join(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

// Starts the write-back of the output every this many bytes.
constexpr int64_t WRITE_BACK_BYTES = 8 << 20;
// Samples per block at most, whatever the channel count.
constexpr size_t MAX_BLOCK_SAMPLES = size_t{1} << 22;
// Samples in all blocks in flight at most: more blocks than fit would only
// cost memory (the output depends on neither their size nor their number).
constexpr size_t MAX_SAMPLES_IN_FLIGHT = size_t{1} << 25;
// Frames of input before a saturated block that the peak meter runs first
// to give its filters their memory (the slowest band has decayed by 40 dB).
constexpr size_t WARM_FRAMES = 16384;
// The preamplifier map's exponent per dB (the library's level scale).
constexpr double PREAMP_PER_DB = 0.06931473865667184;

// The first failure of any stage; the others stop.
class Stop {
public:
    explicit Stop(std::vector<BlockQueue*> queues) : queues_(std::move(queues)) {}
    void Record(const Failure& failure) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!failed_) failure_ = failure;
            failed_ = true;
        }
        for (BlockQueue* q : queues_) q->Cancel();
    }
    // Runs `stage`, recording what it throws.
    void Guard(const std::function<void()>& stage) {
        try {
            stage();
        } catch (const Failure& failure) {
            Record(failure);
        } catch (const std::bad_alloc&) {
            Record(Failure{ExitCode::Internal, "out of memory"});
        }
    }
    void Rethrow() {
        if (failed_) throw failure_;
    }

private:
    std::mutex lock_;
    bool failed_ = false;
    Failure failure_{ExitCode::Ok, ""};
    std::vector<BlockQueue*> queues_;
};

// Samples that saturated, and the peak the loudest of them would have had.
struct Clipping {
    int64_t samples = 0;
    int64_t total = 0;  // samples written
    double peak = 0.0;  // full scale 1.0; 0: not measured
};

// The peak that saturated blocks would have had: the float path of contexts
// with the same settings, run again over them. Started WARM_FRAMES frames
// before the first of them (the filters' memory), it follows on over gaps
// shorter than that, so it runs each frame at most once and starts again
// only after a longer gap: at most about twice the engine's work on a file
// that clips everywhere, next to nothing on one that clips now and then.
class PeakMeter {
public:
    PeakMeter(const EqSettings& eq, int rate, int channels)
        : eq_(eq), rate_(rate), channels_(channels) {}

    // The peak of frames [from, from + frames) of the stream (full scale
    // 1.0); `history` holds them and the WARM_FRAMES frames before.
    double Measure(const InputHistory& history, int64_t from, size_t frames) {
        const int64_t start = from - std::min<int64_t>(from, WARM_FRAMES);
        if (!equalizer_ || at_ < start || at_ > from) {
            equalizer_ = std::make_unique<Equalizer>(eq_, rate_, channels_, PIECE);
            pcm_.resize(PIECE * static_cast<size_t>(channels_));
            out_.resize(pcm_.size());
            at_ = start;
        }
        Run(history, static_cast<size_t>(from - at_), nullptr);
        double peak = 0.0;
        Run(history, frames, &peak);
        return peak;
    }

private:
    static constexpr size_t PIECE = 4096;

    void Run(const InputHistory& history, size_t frames, double* peak) {
        for (size_t done = 0; done < frames;) {
            const size_t n = std::min(PIECE, frames - done);
            history.Copy(at_, n, pcm_.data());
            equalizer_->Process(pcm_.data(), out_.data(), n);
            if (peak)
                for (size_t i = 0; i < n * static_cast<size_t>(channels_); ++i)
                    *peak = std::max(*peak, static_cast<double>(std::fabs(out_[i])));
            done += n;
            at_ += static_cast<int64_t>(n);
        }
    }

    const EqSettings& eq_;
    int rate_, channels_;
    std::unique_ptr<Equalizer> equalizer_;
    int64_t at_ = 0;  // the next frame the meter's contexts expect
    std::vector<int16_t> pcm_;
    std::vector<float> out_;
};

std::string ClipNote(const Clipping& clip, const EqSettings& eq) {
    char share[32];
    const double percent =
        100.0 * static_cast<double>(clip.samples) / static_cast<double>(clip.total);
    if (percent < 0.01)
        std::snprintf(share, sizeof share, "less than 0.01%%");
    else
        std::snprintf(share, sizeof share, "%.2f%%", percent);
    std::string text = std::to_string(clip.samples) + " sample" + (clip.samples == 1 ? "" : "s") +
                       " clipped (" + share + ")";
    // The preamplifier scales the output by exp(PREAMP_PER_DB * dB); leave a
    // little room for the dither.
    const double room = 32767.0 / 32768.0 * 0.998;
    if (!eq.targetDb.empty()) {
        // --target gives decibels measured at the output.
        if (clip.peak <= room) return text + "; lower --target-preamp to avoid it";
        const double preamp =
            std::floor((eq.targetPreampDb + 20.0 * std::log10(room / clip.peak)) * 2.0) / 2.0;
        return text + "; --target-preamp " + FormatNumber(preamp) + " would avoid it";
    }
    if (clip.peak <= room) return text + "; lower --preamp to avoid it";
    const double preamp =
        std::floor((eq.preampDb + std::log(room / clip.peak) / PREAMP_PER_DB) * 2.0) / 2.0;
    if (preamp < -MAX_LEVEL_DB)
        return text + "; even --preamp -" + FormatNumber(MAX_LEVEL_DB) +
               " would not avoid it: lower the band levels";
    return text + "; --preamp " + FormatNumber(preamp) + " would avoid it";
}

}  // namespace

void EqualizeStream(Source& in, Output& out, const EqSettings& eq, const FileOptions& options,
                    JobStatus* status, const std::function<void()>& tick) {
    const auto note = [&](const std::string& text) {
        if (!options.quiet) Note(text);
    };
    const SF_INFO& inInfo = in.info();
    const std::string& inName = in.name();
    if (inInfo.channels < 1) Fail(ExitCode::Input, inName + ": has no audio channels");
    const int rate = inInfo.samplerate;
    const int channels = inInfo.channels;
    const bool resample = !IsSupportedRate(rate);
    if (resample && !options.resample)
        Fail(ExitCode::Input, inName + ": sample rate " + std::to_string(rate) +
                                  " Hz is not supported; vemo takes " + SupportedRatesText() +
                                  " (--resample converts to " +
                                  std::to_string(EqualizingRate(rate)) + " Hz and back)");
    const int eqRate = resample ? EqualizingRate(rate) : rate;
    const Layout layout = LayoutFor(eq.bands, eqRate);
    if (eq.levels.size() > static_cast<size_t>(layout.bands))
        Fail(ExitCode::Usage, inName + ": " + std::to_string(eqRate) + " Hz always runs " +
                                  std::to_string(layout.bands) + " bands, but --levels gives " +
                                  std::to_string(eq.levels.size()));
    if (eq.targetDb.size() > static_cast<size_t>(layout.bands))
        Fail(ExitCode::Usage, inName + ": " + std::to_string(eqRate) + " Hz always runs " +
                                  std::to_string(layout.bands) + " bands, but --target gives " +
                                  std::to_string(eq.targetDb.size()));
    if (out.IsFile(in.dev(), in.ino()))
        Fail(ExitCode::Output,
             out.name() + ": is the input file; write the output to another file");
    const OutputFormat format = ChooseOutputFormat(out.name(), out.path(), options, inInfo.format,
                                                   channels, rate, !out.seekable());
    // The output has the input's length (also when resampled).
    if (format.maxSampleBytes > 0 && in.lengthKnown() &&
        inInfo.frames > format.maxSampleBytes / channels / (options.floatOutput ? 4 : 2))
        Fail(ExitCode::Usage, TooLargeMessage(out.name(), format));

    const std::string wide = WiderThan16(inInfo.format & SF_FORMAT_SUBMASK);
    if (!wide.empty()) note(inName + " has " + wide + " samples; they are reduced to 16 bits");
    if (layout.bands != eq.bands)
        note(inName + " is " + std::to_string(eqRate) + " Hz, which always runs " +
             std::to_string(layout.bands) + " bands; --bands " + std::to_string(eq.bands) +
             " does not apply");
    if (channels > 2)
        note(inName + " has " + std::to_string(channels) +
             " channels; they are equalized independently, each on its own");
    if (resample)
        note(inName + " is " + std::to_string(rate) + " Hz: equalized at " +
             std::to_string(eqRate) +
             " Hz and converted back with libsoxr; the output is not the library's exact output");

    if (eq.printLevels || !eq.targetDb.empty()) {
        const AppliedSettings applied = ApplyTarget(eq, eqRate);
        if (eq.printLevels) Say(inName + ": " + LevelsLine(applied, eqRate));
        if (!applied.met)
            note(inName + ": the target is beyond what the bands can reach; the closest fit is " +
                 FormatNumber(std::round(applied.worstErrorDb * 100) / 100) +
                 " dB off at a centre");
    }

    const size_t ch = static_cast<size_t>(channels);
    const size_t block = std::max<size_t>(
        1, std::min(static_cast<size_t>(options.blockFrames), MAX_BLOCK_SAMPLES / ch));
    // Threads pay off when there is more than one block to overlap.
    const int64_t total = in.lengthKnown() ? inInfo.frames : 0;
    const bool threads = options.threads && !(total > 0 && total <= static_cast<int64_t>(block));
    // Without threads one block goes round; with them, more blocks in flight
    // than fit in the budget would only cost memory.
    const size_t buffers =
        !threads ? 1
                 : std::max<size_t>(2, std::min(static_cast<size_t>(std::max(2, options.buffers)),
                                                MAX_SAMPLES_IN_FLIGHT / (block * ch)));
    const bool floatOut = options.floatOutput;
    // Blocks as the resampler hands them on at the equalizing rate, and
    // back at the file's rate. The resampler cuts what it makes into pieces
    // of this size, so that a very low rate (1 Hz) does not need blocks
    // tens of thousands of times larger.
    const size_t eqBlock =
        resample ? std::min(block * static_cast<size_t>(eqRate) / static_cast<size_t>(rate) + 64,
                            std::max<size_t>(block, MAX_BLOCK_SAMPLES / ch))
                 : block;

    Equalizer equalizer(eq, eqRate, channels, eqBlock);
    std::unique_ptr<Sink> sink;  // begun once the first block is read

    // Every block the run uses, allocated here; the reader's pool and, for
    // resampled output, the engine's.
    std::vector<std::unique_ptr<Block>> blocks;
    BlockQueue freeIn(buffers), filled(buffers), done(2 * buffers), freeOut(buffers);
    for (size_t i = 0; i < (resample ? 2 : 1) * buffers; ++i) {
        auto b = std::make_unique<Block>();
        b->engines = i >= buffers;
        b->pcm.resize(block * ch);
        if (floatOut || resample) b->floats.resize(block * ch);
        (b->engines ? freeOut : freeIn).Push(b.get());
        blocks.push_back(std::move(b));
    }
    Stop stop({&freeIn, &filled, &done, &freeOut});

    // What saturated, and the peak it would have had: a meter runs the
    // float path again over the saturated blocks.
    Clipping clip;
    const bool measure = !options.quiet && !floatOut && !resample;
    std::unique_ptr<InputHistory> history;
    if (measure)
        history = std::make_unique<InputHistory>(WARM_FRAMES + (buffers + 1) * block, channels);
    PeakMeter meter(eq, eqRate, channels);

    if (status) status->framesTotal = total;
    int64_t read = 0;

    // The three stages, each on one block. Threads pass the blocks on through
    // the queues; without threads the stages take turns and `emit` writes at
    // once.
    std::function<void(Block*)> emit;
    const auto readBlock = [&](Block* b) {
        const sf_count_t n = in.Read(b->pcm.data(), static_cast<sf_count_t>(block));
        if (n <= 0) {
            freeIn.Push(b);
            return false;
        }
        b->frames = static_cast<size_t>(n);
        b->isFloat = false;
        if (history) history->Append(b->pcm.data(), b->frames);
        read += n;
        return true;
    };
    int64_t bytes = 0, written = 0;
    const auto writeBlock = [&](Block* b) {
        if (b->isFloat)
            sink->Write(b->floats.data(), b->frames);
        else
            sink->Write(b->pcm.data(), b->frames);
        written += static_cast<int64_t>(b->frames);
        bytes += static_cast<int64_t>(b->frames * ch) * (b->isFloat ? 4 : 2);
        if (bytes >= WRITE_BACK_BYTES) {
            out.StartWriteBack();
            bytes = 0;
        }
        if (status) status->framesDone = written;
        (b->engines ? freeOut : freeIn).Push(b);
    };

    int64_t position = 0;  // frames equalized before this block
    const auto equalizeBlock = [&](Block* b) {
        if (floatOut) {
            equalizer.Process(b->pcm.data(), b->floats.data(), b->frames);
            b->isFloat = true;
        } else {
            const size_t saturated = equalizer.Process(b->pcm.data(), b->frames);
            clip.samples += static_cast<int64_t>(saturated);
            if (saturated > 0 && history)
                clip.peak = std::max(clip.peak, meter.Measure(*history, position, b->frames));
        }
        clip.total += static_cast<int64_t>(b->frames * ch);
        position += static_cast<int64_t>(b->frames);
        emit(b);
        if (tick) tick();
    };

    // Resampled: to the equalizing rate, through the float path, back to
    // the file's rate, and to 16 bits by the shared rule.
    std::unique_ptr<Resampler> up, down;
    std::vector<float> toEq, eqOut;
    std::vector<int16_t> eqIn;
    if (resample) {
        up = std::make_unique<Resampler>(rate, eqRate, channels, eqBlock);
        down = std::make_unique<Resampler>(eqRate, rate, channels, block);
        toEq.resize(block * ch);
        eqOut.resize(eqBlock * ch);
        eqIn.resize(eqBlock * ch);
    }
    // The conversions round the length at each end: the output keeps the
    // input's length exactly.
    int64_t consumed = 0, emitted = 0;
    bool ending = false;
    Block* current = nullptr;
    const auto flush = [&] {
        if (current && current->frames > 0)
            emit(current);
        else if (current)
            freeOut.Push(current);
        current = nullptr;
    };
    const Resampler::Emit back = [&](const float* frames, size_t count) {
        if (ending)
            count = static_cast<size_t>(
                std::max<int64_t>(0, std::min<int64_t>(count, consumed - emitted)));
        emitted += static_cast<int64_t>(count);
        for (size_t at = 0; at < count;) {
            if (!current) {
                current = freeOut.Pop();
                if (!current) Fail(ExitCode::Internal, "stopped");
                current->frames = 0;
                current->isFloat = floatOut;
            }
            const size_t n = std::min(count - at, block - current->frames);
            const float* src = frames + at * ch;
            const size_t from = current->frames * ch;
            if (floatOut) {
                std::copy(src, src + n * ch,
                          current->floats.begin() + static_cast<std::ptrdiff_t>(from));
            } else {
                for (size_t i = 0; i < n * ch; ++i) {
                    const double t = static_cast<double>(src[i]) * 32768.0;
                    clip.samples += t > 32767.0 || t < -32768.0;
                    clip.peak = std::max(clip.peak, std::fabs(static_cast<double>(src[i])));
                    current->pcm[from + i] = QuantizeFloatSample(src[i]);
                }
            }
            clip.total += static_cast<int64_t>(n * ch);
            current->frames += n;
            at += n;
            if (current->frames == block) flush();
        }
    };
    const Resampler::Emit equalizeResampled = [&](const float* frames, size_t count) {
        for (size_t i = 0; i < count * ch; ++i) eqIn[i] = QuantizeFloatSample(frames[i]);
        equalizer.Process(eqIn.data(), eqOut.data(), count);
        down->Push(eqOut.data(), count, back);
    };
    const auto resampleBlock = [&](Block* b) {
        for (size_t i = 0; i < b->frames * ch; ++i)
            toEq[i] = static_cast<float>(b->pcm[i]) * (1.0f / 32768.0f);
        const size_t n = b->frames;
        freeIn.Push(b);
        consumed += static_cast<int64_t>(n);
        up->Push(toEq.data(), n, equalizeResampled);
        if (tick) tick();
    };
    const auto finishResampled = [&] {
        up->Flush(equalizeResampled);
        ending = true;
        down->Flush(back);
        const std::vector<float> silence(block * ch, 0.0f);
        while (emitted < consumed) {
            const size_t n = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(block), consumed - emitted));
            back(silence.data(), n);
        }
        flush();
    };
    const auto engine = [&](Block* b) {
        if (resample)
            resampleBlock(b);
        else
            equalizeBlock(b);
    };

    // The first block is read before the output is begun: an input that
    // says it holds audio and gives none writes nothing, not even a header
    // to a stream, and replaces nothing.
    Block* first = freeIn.Pop();
    const bool any = readBlock(first);
    if (!any && (total > 0 || !in.cutShort().empty()))
        Fail(ExitCode::Input,
             inName + ": no audio could be decoded (" +
                 (in.cutShort().empty() ? "its header promises " + std::to_string(total) + " frames"
                                        : "it is cut short: " + in.cutShort()) +
                 ")");
    sink = std::make_unique<Sink>(out, format, rate, channels, block);
    const std::vector<std::string> dropped = sink->CopyTags(in.file());
    if (!dropped.empty())
        note(inName + ": the " + Join(dropped) + " tag" + (dropped.size() == 1 ? " is" : "s are") +
             " neither UTF-8 nor Latin-1 text; left out of " + out.name());

    if (!threads) {
        emit = writeBlock;
        stop.Guard([&] {
            // Each block is back in its pool before the next is taken.
            if (any) engine(first);
            for (Block* b = any ? freeIn.Pop() : nullptr; b && readBlock(b); b = freeIn.Pop())
                engine(b);
            if (resample) finishResampled();
        });
        stop.Rethrow();
    } else {
        emit = [&](Block* b) { done.Push(b); };
        if (any) filled.Push(first);
        std::thread reader = StartWorker([&] {
            stop.Guard([&] {
                while (Block* b = any ? freeIn.Pop() : nullptr) {
                    if (!readBlock(b)) break;
                    filled.Push(b);
                }
                filled.Close();
            });
        });
        std::thread writer = StartWorker([&] {
            stop.Guard([&] {
                while (Block* b = done.Pop()) writeBlock(b);
            });
        });
        stop.Guard([&] {
            while (Block* b = filled.Pop()) engine(b);
            if (resample) finishResampled();
        });
        done.Close();
        reader.join();
        writer.join();
        stop.Rethrow();
    }
    sink->Close();
    out.Finish();
    if (!in.cutShort().empty())
        note(inName + " is cut short (" + in.cutShort() + "); the " + std::to_string(read) +
             " frames there were equalized");
    else if (total > 0 && read < total)
        note(inName + " ends early: its header promises " + std::to_string(total) + " frames, " +
             std::to_string(read) + " were read" +
             (in.damaged().empty() ? "" : " (the decoder stopped: " + in.damaged() + ")"));
    else if (!in.damaged().empty())
        note(inName + " ends early: the decoder stopped after " + std::to_string(read) +
             " frames (" + in.damaged() + "); those were equalized");
    if (clip.samples > 0) note(inName + ": " + ClipNote(clip, eq));
}

void EqualizeFile(const std::string& input, const std::string& output, const EqSettings& eq,
                  const FileOptions& options) {
    std::unique_ptr<Source> in = Source::Open(input);
    std::unique_ptr<Output> out = Output::Open(output, {FileId{in->dev(), in->ino()}});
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
