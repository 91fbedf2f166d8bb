// Equalizing a file on three threads: a reader (libsndfile in, blocks of
// fixed size), the engine (the library, on the calling thread) and a writer
// (the output's format out, with early write-back), joined by queues of
// blocks allocated once. The output is bit for bit one library call over the
// whole file, whatever the block size and the number of blocks in flight.
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "clip.h"
#include "equalize.h"
#include "equalizer.h"
#include "failure.h"
#include "formats.h"
#include "input.h"
#include "layouts.h"
#include "output.h"
#include "pipeline.h"
#include "resample.h"
#include "samples.h"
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

using NoteFn = std::function<void(const std::string&)>;

// How this input goes into this output, as the checks found it.
struct Plan {
    int rate = 0;    // the file's
    int eqRate = 0;  // the rate the equalizer runs at
    int channels = 0;
    bool resample = false;
    Layout layout;  // what runs at eqRate
    OutputFormat format;
    int64_t total = 0;  // frames, when the length is known; else 0
};

// Checks that the input can be equalized into the output: channels, rate,
// levels, not the same file, format and size. Throws Failure.
Plan CheckRun(const Source& in, const Output& out, const EqSettings& eq,
              const FileOptions& options) {
    const SF_INFO& info = in.info();
    const std::string& name = in.name();
    Plan plan;
    if (info.channels < 1) Fail(ExitCode::Input, name + ": has no audio channels");
    plan.rate = info.samplerate;
    plan.channels = info.channels;
    plan.resample = !IsSupportedRate(plan.rate);
    if (plan.resample && !options.resample)
        Fail(ExitCode::Input, name + ": sample rate " + std::to_string(plan.rate) +
                                  " Hz is not supported; vemo takes " + SupportedRatesText() +
                                  " (--resample converts to " +
                                  std::to_string(EqualizingRate(plan.rate)) + " Hz and back)");
    plan.eqRate = plan.resample ? EqualizingRate(plan.rate) : plan.rate;
    plan.layout = LayoutFor(eq.bands, plan.eqRate);
    const auto tooMany = [&](const std::vector<double>& given, const char* option) {
        if (given.size() > static_cast<size_t>(plan.layout.bands))
            Fail(ExitCode::Usage, name + ": " + std::to_string(plan.eqRate) + " Hz always runs " +
                                      std::to_string(plan.layout.bands) + " bands, but " + option +
                                      " gives " + std::to_string(given.size()));
    };
    tooMany(eq.levels, "--levels");
    tooMany(eq.targetDb, "--target");
    if (out.IsFile(in.dev(), in.ino()))
        Fail(ExitCode::Output,
             out.name() + ": is the input file; write the output to another file");
    plan.format =
        ChooseOutputFormat(OutputPlace{out.name(), out.path(), out.isStream(), !out.seekable()},
                           options, info.format, plan.channels, plan.rate);
    plan.total = in.lengthKnown() ? info.frames : 0;
    // The output has the input's length (also when resampled).
    if (plan.format.maxSampleBytes > 0 &&
        plan.total > plan.format.maxSampleBytes / plan.channels / SampleBytes(plan.format.kind))
        Fail(ExitCode::Usage, TooLargeMessage(out.name(), plan.format));
    return plan;
}

// The notes on what the run changes, and the levels that run.
void NoteBeforeRun(const Plan& plan, const Source& in, const EqSettings& eq, double gainDb,
                   const NoteFn& note, const FileEvents& events) {
    const std::string& name = in.name();
    const std::string wide = WiderThan16(in.info().format & SF_FORMAT_SUBMASK);
    if (!wide.empty())
        note(name + " has " + wide +
             " samples: the library equalizes them rounded to 16 bits; the output holds " +
             (plan.format.kind == SampleKind::Pcm16
                  ? "16 bits"
                  : "its float output as " + SampleKindName(plan.format.kind) + " samples"));
    if (gainDb != 0.0)
        note(name + " is scaled by --gain " + FormatNumber(gainDb) +
             " before it is reduced to 16 bits; the output is not the library's exact output of "
             "the file");
    if (plan.layout.bands != eq.bands)
        note(name + " is " + std::to_string(plan.eqRate) + " Hz, which always runs " +
             std::to_string(plan.layout.bands) + " bands; --bands " + std::to_string(eq.bands) +
             " does not apply");
    const std::string borrowed = BorrowedCentres(plan.layout, plan.eqRate);
    if (!borrowed.empty()) note(name + " is " + std::to_string(plan.eqRate) + " Hz: " + borrowed);
    if (plan.channels > 2)
        note(name + " has " + std::to_string(plan.channels) +
             " channels; they are equalized independently, each on its own");
    if (plan.resample)
        note(name + " is " + std::to_string(plan.rate) + " Hz: equalized at " +
             std::to_string(plan.eqRate) +
             " Hz and converted back with libsoxr; the output is not the library's exact output");
    if (eq.printLevels || Matched(eq)) {
        const AppliedSettings applied = ApplyTarget(eq, plan.eqRate);
        if (eq.printLevels && events.levels)
            events.levels(name + ": " + LevelsLine(applied, plan.eqRate));
        if (!applied.met) note(name + ": " + MatchNote(applied));
    }
}

// How the run is cut into blocks, and whether it runs on three threads.
struct Sizes {
    size_t block = 0;    // frames per block at the file's rate
    size_t eqBlock = 0;  // ... and at the equalizing rate
    size_t buffers = 0;  // blocks in flight
    bool threads = false;
};

Sizes SizeRun(const Plan& plan, const FileOptions& options) {
    const size_t ch = static_cast<size_t>(plan.channels);
    Sizes sizes;
    sizes.block = std::max<size_t>(
        1, std::min(static_cast<size_t>(options.blockFrames), MAX_BLOCK_SAMPLES / ch));
    // Threads pay off when there is more than one block to overlap.
    sizes.threads =
        options.threads && !(plan.total > 0 && plan.total <= static_cast<int64_t>(sizes.block));
    // Without threads one block goes round; with them, more blocks in flight
    // than fit in the budget would only cost memory.
    sizes.buffers =
        !sizes.threads
            ? 1
            : std::max<size_t>(2, std::min(static_cast<size_t>(std::max(2, options.buffers)),
                                           MAX_SAMPLES_IN_FLIGHT / (sizes.block * ch)));
    // The resampler cuts what it makes at the equalizing rate into pieces
    // of this size, so that a very low rate (1 Hz) does not need blocks
    // tens of thousands of times larger.
    sizes.eqBlock = plan.resample ? std::min(sizes.block * static_cast<size_t>(plan.eqRate) /
                                                     static_cast<size_t>(plan.rate) +
                                                 64,
                                             std::max<size_t>(sizes.block, MAX_BLOCK_SAMPLES / ch))
                                  : sizes.block;
    return sizes;
}

// One run over blocks: the reader, the engine and the writer stages, on
// three threads joined by queues, or taking turns on the calling thread.
class Run {
public:
    Run(Source& in, Output& out, const EqSettings& eq, const FileOptions& options, const Plan& plan,
        const Sizes& sizes, JobStatus* status, std::function<void(double, double)> progress);
    // Equalizes the whole input and closes the output's format; returns the
    // frames read. Throws Failure.
    int64_t Go(const NoteFn& note);
    const Clipping& clipping() const { return clip_; }

private:
    bool ReadBlock(Block* b);
    void WriteBlock(Block* b);
    void EqualizeBlock(Block* b);
    void Engine(Block* b);
    void Emit(Block* b);
    void Begin(const NoteFn& note);
    void OnCallingThread(Block* first);
    void OnThreads(Block* first);
    void Release(Block* b) { (b->engines ? freeOut_ : freeIn_).Push(b); }
    void Progressed() {
        if (progress_)
            progress_(static_cast<double>(written_) / plan_.rate,
                      static_cast<double>(plan_.total) / plan_.rate);
    }

    Source& in_;
    Output& out_;
    const Plan& plan_;
    const Sizes& sizes_;
    const size_t ch_;
    const SampleKind kind_;  // of the output
    JobStatus* status_;
    std::function<void(double, double)> progress_;  // on the engine's thread
    Equalizer equalizer_;
    std::unique_ptr<Sink> sink_;  // begun once the first block is read
    // Every block the run uses, allocated here; the reader's pool and, for
    // resampled output, the engine's.
    std::vector<std::unique_ptr<Block>> blocks_;
    BlockQueue freeIn_, filled_, done_, freeOut_;
    Stop stop_;
    bool threaded_ = false;  // blocks go to the writer's queue
    // What saturated, and the peak it would have had: a meter runs the
    // float path again over the saturated blocks.
    Clipping clip_;
    std::unique_ptr<InputHistory> history_;
    PeakMeter meter_;
    std::unique_ptr<ResampledEngine> resampled_;
    int64_t read_ = 0;                 // frames read
    int64_t position_ = 0;             // frames equalized before the next block
    std::atomic<int64_t> written_{0};  // frames, by the writer
    int64_t unsynced_ = 0;             // bytes written since the last write-back
};

Run::Run(Source& in, Output& out, const EqSettings& eq, const FileOptions& options,
         const Plan& plan, const Sizes& sizes, JobStatus* status,
         std::function<void(double, double)> progress)
    : in_(in),
      out_(out),
      plan_(plan),
      sizes_(sizes),
      ch_(static_cast<size_t>(plan.channels)),
      kind_(plan.format.kind),
      status_(status),
      progress_(std::move(progress)),
      equalizer_(eq, plan.eqRate, plan.channels, sizes.eqBlock),
      freeIn_(sizes.buffers),
      filled_(sizes.buffers),
      done_(2 * sizes.buffers),
      freeOut_(sizes.buffers),
      stop_({&freeIn_, &filled_, &done_, &freeOut_}),
      meter_(eq, plan.eqRate, plan.channels) {
    for (size_t i = 0; i < (plan.resample ? 2 : 1) * sizes.buffers; ++i) {
        auto b = std::make_unique<Block>();
        b->engines = i >= sizes.buffers;
        b->pcm.resize(sizes.block * ch_);
        if (kind_ != SampleKind::Pcm16 || plan.resample) b->floats.resize(sizes.block * ch_);
        if (IntegerBits(kind_) > 16) b->ints.resize(sizes.block * ch_);
        Release(b.get());
        blocks_.push_back(std::move(b));
    }
    if (!options.quiet && kind_ == SampleKind::Pcm16 && !plan.resample)
        history_ = std::make_unique<InputHistory>(WARM_FRAMES + (sizes.buffers + 1) * sizes.block,
                                                  plan.channels);
    if (plan.resample)
        resampled_ = std::make_unique<ResampledEngine>(
            equalizer_, plan.rate, plan.eqRate, plan.channels, sizes.block, sizes.eqBlock, kind_,
            clip_, freeOut_, [this](Block* b) { Emit(b); });
    if (status_) status_->framesTotal = plan.total;
}

bool Run::ReadBlock(Block* b) {
    const sf_count_t n = in_.Read(b->pcm.data(), static_cast<sf_count_t>(sizes_.block));
    if (n <= 0) {
        freeIn_.Push(b);
        return false;
    }
    b->frames = static_cast<size_t>(n);
    b->kind = SampleKind::Pcm16;
    if (history_) history_->Append(b->pcm.data(), b->frames);
    read_ += n;
    return true;
}

void Run::WriteBlock(Block* b) {
    if (b->kind == SampleKind::Pcm16)
        sink_->Write(b->pcm.data(), b->frames);
    else if (IntegerBits(b->kind) > 16)
        sink_->Write(b->ints.data(), b->frames);
    else
        sink_->Write(b->floats.data(), b->frames);
    written_ += static_cast<int64_t>(b->frames);
    unsynced_ += static_cast<int64_t>(b->frames * ch_) * SampleBytes(b->kind);
    if (unsynced_ >= WRITE_BACK_BYTES) {
        out_.StartWriteBack();
        unsynced_ = 0;
    }
    if (status_) status_->framesDone = written_.load();
    Release(b);
}

// 16-bit output: the library's in place, saturated, with the clip meter;
// any other kind from its float output.
void Run::EqualizeBlock(Block* b) {
    const size_t n = b->frames * ch_;
    if (kind_ == SampleKind::Pcm16) {
        const size_t saturated = equalizer_.Process(b->pcm.data(), b->frames);
        clip_.samples += static_cast<int64_t>(saturated);
        if (saturated > 0 && history_)
            clip_.peak = std::max(clip_.peak, meter_.Measure(*history_, position_, b->frames));
    } else {
        equalizer_.Process(b->pcm.data(), b->floats.data(), b->frames);
        b->kind = kind_;
        if (IntegerBits(kind_) > 16) StoreOutput(b->floats.data(), n, b, 0, &clip_);
    }
    clip_.total += static_cast<int64_t>(n);
    position_ += static_cast<int64_t>(b->frames);
    Emit(b);
}

void Run::Engine(Block* b) {
    if (resampled_)
        resampled_->Push(b, freeIn_);
    else
        EqualizeBlock(b);
    Progressed();
}

// Threads pass the blocks on to the writer; without threads the stages
// take turns and a block is written at once.
void Run::Emit(Block* b) {
    if (threaded_)
        done_.Push(b);
    else
        WriteBlock(b);
}

// The first block is read before the output is begun: an input that says
// it holds audio and gives none writes nothing, not even a header to a
// stream, and replaces nothing.
void Run::Begin(const NoteFn& note) {
    const std::string& name = in_.name();
    Block* first = freeIn_.Pop();
    const bool any = ReadBlock(first);
    if (!any && (plan_.total > 0 || !in_.cutShort().empty()))
        Fail(ExitCode::Input,
             name + ": no audio could be decoded (" +
                 (in_.cutShort().empty()
                      ? "its header promises " + std::to_string(plan_.total) + " frames"
                      : "it is cut short: " + in_.cutShort()) +
                 ")");
    sink_ = std::make_unique<Sink>(out_, plan_.format, plan_.rate, plan_.channels, sizes_.block);
    const std::vector<std::string> dropped = sink_->CopyTags(in_.file());
    if (!dropped.empty())
        note(name + ": the " + Join(dropped) + " tag" + (dropped.size() == 1 ? " is" : "s are") +
             " neither UTF-8 nor Latin-1 text; left out of " + out_.name());
    if (sizes_.threads)
        OnThreads(any ? first : nullptr);
    else
        OnCallingThread(any ? first : nullptr);
}

void Run::OnCallingThread(Block* first) {
    stop_.Guard([&] {
        // Each block is back in its pool before the next is taken.
        if (first) Engine(first);
        for (Block* b = first ? freeIn_.Pop() : nullptr; b && ReadBlock(b); b = freeIn_.Pop())
            Engine(b);
        if (resampled_) resampled_->Finish();
    });
    stop_.Rethrow();
}

void Run::OnThreads(Block* first) {
    threaded_ = true;
    if (first) filled_.Push(first);
    std::thread reader = StartWorker([&] {
        stop_.Guard([&] {
            while (Block* b = first ? freeIn_.Pop() : nullptr) {
                if (!ReadBlock(b)) break;
                filled_.Push(b);
            }
            filled_.Close();
        });
    });
    std::thread writer = StartWorker([&] {
        stop_.Guard([&] {
            while (Block* b = done_.Pop()) WriteBlock(b);
        });
    });
    stop_.Guard([&] {
        while (Block* b = filled_.Pop()) Engine(b);
        if (resampled_) resampled_->Finish();
    });
    done_.Close();
    reader.join();
    writer.join();
    stop_.Rethrow();
}

int64_t Run::Go(const NoteFn& note) {
    Begin(note);
    sink_->Close();
    Progressed();
    return read_;
}

// The notes on how the input ended, and on what saturated.
void NoteAfterRun(const Plan& plan, const Source& in, int64_t read, const Clipping& clip,
                  const EqSettings& eq, double gainDb, const NoteFn& note) {
    const std::string& name = in.name();
    const std::string frames = std::to_string(read);
    const std::string damage = DamageText(in.damage(), plan.rate);
    if (!damage.empty())
        note(name + " is damaged (" + damage + "); the " + frames +
             " frames around it were equalized");
    if (!in.cutShort().empty())
        note(name + " is cut short (" + in.cutShort() + "); the " + frames +
             " frames there were equalized");
    else if (plan.total > 0 && read < plan.total && damage.empty())
        note(name + " ends early: its header promises " + std::to_string(plan.total) + " frames, " +
             frames + " were read" +
             (in.damaged().empty() ? "" : " (the decoder stopped: " + in.damaged() + ")"));
    else if (!in.damaged().empty())
        note(name + " ends early: the decoder stopped after " + frames + " frames (" +
             in.damaged() + "); those were equalized");
    if (in.notNumbers() > 0)
        note(name + ": " + std::to_string(in.notNumbers()) + " sample" +
             (in.notNumbers() == 1 ? " is" : "s are") + " not a number (NaN); taken as 0");
    if (in.inputClipping().samples > 0)
        note(name + ": " + InputClipNote(in.inputClipping(), gainDb));
    if (clip.samples > 0) note(name + ": " + ClipNote(clip, eq));
}

}  // namespace

RunSummary EqualizeStream(Source& in, Output& out, const EqSettings& eq, const FileOptions& options,
                          const FileEvents& events, JobStatus* status) {
    const NoteFn note = [&](const std::string& text) {
        if (!options.quiet && events.note) events.note(text);
    };
    const Plan plan = CheckRun(in, out, eq, options);
    NoteBeforeRun(plan, in, eq, options.gainDb, note, events);
    if (options.gainDb != 0.0) in.SetGain(std::pow(10.0, options.gainDb / 20.0));
    const Sizes sizes = SizeRun(plan, options);
    Run run(in, out, eq, options, plan, sizes, status, events.progress);
    const int64_t read = run.Go(note);
    out.Finish();
    NoteAfterRun(plan, in, read, run.clipping(), eq, options.gainDb, note);
    return RunSummary{read, plan.layout.bands};
}

RunSummary EqualizeFile(const std::string& input, const std::string& output, const EqSettings& eq,
                        const FileOptions& options, const FileEvents& events) {
    std::unique_ptr<Source> in = Source::Open(input);
    std::unique_ptr<Output> out =
        Output::Open(output, {FileId{in->dev(), in->ino()}}, options.noClobber);
    const RunSummary summary = EqualizeStream(*in, *out, eq, options, events);
    out->Commit();
    return summary;
}

}  // namespace vemo_eq
