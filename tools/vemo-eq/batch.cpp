// Many files in one command: each input into a folder under its own name,
// several at once, each exactly as a run of its own would equalize it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "commands.h"
#include "equalize.h"
#include "formats.h"
#include "input.h"
#include "messages.h"
#include "output.h"
#include "progress.h"

namespace vemo_eq {

namespace {

// Trailing slashes are dropped first, so "a/b/" gives "b".
std::string BaseOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// DIR/NAME, with the extension of --format's name when given.
std::string OutputName(const std::string& dir, const std::string& input,
                       const std::string& format) {
    // Only the last extension is replaced: with an extension of "flac", "a.b.wav" becomes
    // "a.b.flac". A dot in first place does not start an extension, so ".wav" becomes ".wav.flac".
    std::string base = BaseOf(input);
    const std::string ext = FormatExtension(format);
    if (!ext.empty()) {
        const size_t dot = base.find_last_of('.');
        if (dot != std::string::npos && dot > 0) base.resize(dot);
        base += "." + ext;
    }
    return (dir == "/" ? "" : dir) + "/" + base;
}

// One input and its output. A worker owns the source, output and failure while the state is
// Running; once it sets Finished or Failed under the lock, only the committing thread touches
// them. Done means counted, whether the job succeeded or not.
struct Job {
    std::string input, output;
    double weight = 1.0;  // share of the whole work: the input's size
    JobStatus status;
    enum State { Waiting, Running, Finished, Failed, Done } state = Waiting;
    std::unique_ptr<Source> source;
    std::unique_ptr<Output> out;
    Failure failure{ExitCode::Ok, ""};
};

}  // namespace

// Checks the whole command before creating the folder or starting a worker, so a clash between two
// files stops it with nothing written. After that, a file that fails does not stop the others.
void RunBatch(const std::vector<std::string>& inputs, std::string dir, const EqSettings& eq,
              const FileOptions& options, int jobs) {
    if (inputs.empty()) UsageError("give one or more INPUT files with --out-dir DIR");
    for (const std::string& input : inputs)
        if (input == "-")
            UsageError(
                "'-' (standard input) cannot be an input of --out-dir; give it an OUTPUT "
                "name: vemo-eq [options] - OUTPUT");
    if (dir.empty()) UsageError("--out-dir: empty folder name");
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

    std::vector<std::unique_ptr<Job>> all;
    // Output name to the input that claimed it first. "a/x.wav" and "b/x.wav" both map to
    // DIR/x.wav and are refused, as is the same input given twice.
    std::map<std::string, std::string> byOutput;
    for (const std::string& input : inputs) {
        auto job = std::make_unique<Job>();
        job->input = input;
        job->output = OutputName(dir, input, options.format);
        const auto [it, fresh] = byOutput.emplace(job->output, input);
        if (!fresh)
            UsageError(it->second + " and " + input + " would both be written to " + job->output +
                       "; equalize them into different folders");
        struct stat st;
        // An input that is not a regular file, such as a pipe, keeps weight 1. An empty file gets
        // 1 too, so the total weight is never zero.
        if (stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            job->weight = std::max(1.0, static_cast<double>(st.st_size));
        all.push_back(std::move(job));
    }
    // No output may replace another job's input while it is being read, nor
    // be, through a link, the same file as another output.
    std::map<std::pair<dev_t, ino_t>, const Job*> readFrom, writtenTo;
    for (const auto& job : all) {
        struct stat in;
        if (stat(job->input.c_str(), &in) == 0)
            readFrom.emplace(std::make_pair(in.st_dev, in.st_ino), job.get());
    }
    for (const auto& job : all) {
        struct stat out;
        // An output that does not exist yet cannot share a file with anything; equal names were
        // already caught above.
        if (stat(job->output.c_str(), &out) != 0) continue;
        const auto key = std::make_pair(out.st_dev, out.st_ino);
        const auto in = readFrom.find(key);
        // A job whose output is its own input passes here; Output::Open() is handed that input's
        // identity instead.
        if (in != readFrom.end() && in->second != job.get())
            UsageError(job->output + " (the output of " + job->input + ") is the input " +
                       in->second->input + "; choose another --out-dir or --format");
        const auto [other, fresh] = writtenTo.emplace(key, job.get());
        if (!fresh)
            UsageError(other->second->output + " and " + job->output + " (the outputs of " +
                       other->second->input + " and " + job->input +
                       ") are one file; equalize them into different folders");
    }
    // An existing name is accepted here even if it is not a folder, which is why the type is
    // checked below. Only the last level is created, so the parent must exist.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        Fail(ExitCode::Output, dir + ": cannot create the folder: " + std::strerror(errno));
    struct stat folder;
    if (stat(dir.c_str(), &folder) != 0)
        Fail(ExitCode::Output, "--out-dir " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(folder.st_mode)) Fail(ExitCode::Output, "--out-dir " + dir + ": is not a folder");

    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;
    // Each worker takes the next job in command order until none is left. The lock covers only the
    // hand-over and the state changes, so the equalizing itself runs in parallel.
    const auto work = [&] {
        for (;;) {
            Job* job;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (next == all.size()) return;
                job = all[next++].get();
                job->state = Job::Running;
            }
            Job::State state = Job::Finished;
            try {
                job->source = Source::Open(job->input);
                job->out =
                    Output::Open(job->output, {FileId{job->source->dev(), job->source->ino()}});
                EqualizeStream(*job->source, *job->out, eq, options, &job->status);
                // Closes the input early, while the output stays open until the main thread
                // commits it.
                job->source.reset();
            } catch (const Failure& failure) {
                // Kept in the job rather than reported here, so that messages and counts come from
                // the main thread alone.
                job->failure = failure;
                state = Job::Failed;
            } catch (const std::bad_alloc&) {
                job->failure = Failure{ExitCode::Internal, job->input + ": out of memory"};
                state = Job::Failed;
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                job->state = state;
            }
            changed.notify_one();
        }
    };
    // No more threads than files, and at least one even if jobs is zero or negative.
    const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(all.size())));
    std::vector<std::thread> workers;  // signals come to this thread only
    for (int t = 0; t < threads; ++t) workers.push_back(StartWorker(work));

    // This thread commits finished outputs (signals blocked meanwhile, so an
    // output is either replaced and counted or left alone) and draws the
    // progress line.
    Progress progress(!options.quiet);
    double totalWeight = 0.0;
    for (const auto& job : all) totalWeight += job->weight;
    size_t done = 0, failed = 0;
    // The status of the first input (in the command's order) that failed.
    ExitCode firstCode = ExitCode::Ok;
    // One past the last index, so the first failure seen is always lower. If job 5 fails before
    // job 2, the exit status still ends up being that of job 2.
    size_t firstFailed = all.size();
    std::unique_lock<std::mutex> guard(lock);
    while (done < all.size()) {
        // The wait has no condition: every wake-up, spurious or not, rescans all jobs. The timeout
        // also keeps the progress line moving and picks up a notification sent while this thread
        // was not waiting.
        changed.wait_for(guard, std::chrono::milliseconds(100));
        double fraction = 0.0;
        for (size_t index = 0; index < all.size(); ++index) {
            Job* job = all[index].get();
            if (job->state == Job::Finished) {
                job->state = Job::Done;
                // Commit() runs unlocked so that workers can go on taking and finishing jobs. The
                // state is already Done, and no worker returns to a job it has finished.
                guard.unlock();
                try {
                    job->out->Commit();
                } catch (const Failure& failure) {
                    job->failure = failure;
                    // Falls into the failure branch below, so a failed commit is reported and
                    // counted just like a failed run.
                    job->state = Job::Failed;
                }
                UnblockSignals();
                job->out.reset();
                guard.lock();
                if (job->state == Job::Done) ++done;
            }
            // Reached by jobs that failed in a worker and by those whose commit has just failed.
            // Setting Done keeps the next scan from counting them again.
            if (job->state == Job::Failed) {
                job->state = Job::Done;
                job->out.reset();
                job->source.reset();
                ++done;
                ++failed;
                if (index < firstFailed) {
                    firstFailed = index;
                    firstCode = job->failure.code;
                }
                std::string message = job->failure.message;
                // A message that names neither path gets the input's name in front, since several
                // files share the same stderr.
                if (message.find(job->input) == std::string::npos &&
                    message.find(job->output) == std::string::npos)
                    message = job->input + ": " + message;
                Say(message);
            }
            const int64_t total = job->status.framesTotal;
            // Settled jobs count in full, failed ones included, and a running job of unknown
            // length counts as nothing. With weights 30 and 10, the first half done and the second
            // settled, the result is (15 + 10) / 40 = 0.625.
            fraction +=
                job->weight * (job->state == Job::Done ? 1.0
                               : total > 0 ? static_cast<double>(job->status.framesDone) / total
                                           : 0.0);
        }
        progress.Update(fraction / totalWeight,
                        std::to_string(done) + "/" + std::to_string(all.size()) + " files");
    }
    // Must come before the joins: a worker needs the lock to see that no jobs are left, so joining
    // while holding it would deadlock.
    guard.unlock();
    for (std::thread& t : workers) t.join();
    progress.Finish(1.0, std::to_string(done) + "/" + std::to_string(all.size()) + " files");
    if (!options.quiet) {
        const size_t good = all.size() - failed;
        std::string summary = std::to_string(good);
        if (failed > 0) summary += " of " + std::to_string(all.size());
        summary += all.size() == 1 ? " file" : " files";
        summary += " equalized into " + dir;
        if (failed > 0) summary += " (" + std::to_string(failed) + " failed)";
        Say(summary);
    }
    // The message is empty because each failure was already printed; only the exit status is still
    // to be passed on.
    if (failed > 0) throw Failure{firstCode, ""};
}

}  // namespace vemo_eq
