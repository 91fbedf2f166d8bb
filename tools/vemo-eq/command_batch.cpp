// Many files in one command: each input into a folder under its own name,
// several at once, each exactly as a run of its own would equalize it.
#include "command_batch.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "files/batch_plan.h"
#include "files/equalize.h"
#include "files/failure.h"
#include "files/input.h"
#include "files/output.h"
#include "messages.h"
#include "options.h"
#include "progress.h"

namespace vemo_eq {

namespace {

struct Job {
    std::string input, output;
    double weight = 1.0;  // share of the whole work: the input's size
    JobStatus status;
    enum State { Waiting, Running, Finished, Failed, Done } state = Waiting;
    std::unique_ptr<Source> source;
    std::unique_ptr<Output> out;
    Failure failure{ExitCode::Ok, ""};
};

// The jobs of the command, refused as a whole when two of them clash.
std::vector<std::unique_ptr<Job>> PlanJobs(const std::vector<std::string>& inputs,
                                           const std::string& dir, const std::string& format) {
    if (inputs.empty()) UsageError("give one or more INPUT files with --out-dir DIR");
    for (const std::string& input : inputs)
        if (input == "-")
            UsageError(
                "'-' (standard input) cannot be an input of --out-dir; give it an OUTPUT "
                "name: vemo-eq [options] - OUTPUT");
    if (dir.empty()) UsageError("--out-dir: empty folder name");
    const std::vector<BatchJob> planned = OutputsInFolder(inputs, dir, format);
    const std::vector<BatchClash> clashes = FindClashes(planned);
    if (!clashes.empty()) UsageError(clashes.front().reason);
    std::vector<std::unique_ptr<Job>> jobs;
    for (const BatchJob& p : planned) {
        auto job = std::make_unique<Job>();
        job->input = p.input;
        job->output = p.output;
        struct stat st;
        if (stat(p.input.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            job->weight = std::max(1.0, static_cast<double>(st.st_size));
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Descriptors a file takes while it runs: its input, its output and the
// output's folder, a pipe to peek into a piped input, and room to spare.
constexpr int FDS_PER_JOB = 6;

// How many files may run at once within the open-file limit: raised to its
// hard limit where it is lower, less the descriptors open now.
int JobsWithinFileLimit(int jobs) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return jobs;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return jobs;
    long open = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds)) ++open;
        closedir(fds);
    } else {
        open = 16;
    }
    const long spare = static_cast<long>(limit.rlim_cur) - open - 2 * FDS_PER_JOB;
    return static_cast<int>(std::max(1L, std::min<long>(jobs, spare / FDS_PER_JOB)));
}

// DIR, with any folders above it that are missing (mkdir -p).
void MakeFolder(const std::string& dir) {
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            Fail(ExitCode::Output, part + ": cannot create the folder: " + std::strerror(errno));
        if (slash == std::string::npos) break;
    }
    struct stat folder;
    if (stat(dir.c_str(), &folder) != 0)
        Fail(ExitCode::Output, "--out-dir " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(folder.st_mode)) Fail(ExitCode::Output, "--out-dir " + dir + ": is not a folder");
}

// Workers equalize the jobs, in order, each into an output that is not yet
// visible; this thread commits the finished ones (signals blocked meanwhile,
// so an output is either replaced and counted or left alone), reports the
// failed ones and draws the progress line. A finished job holds its output's
// descriptors until it is committed, so a worker takes a new job only while
// fewer jobs than workers hold theirs: the open-file limit the worker count
// was chosen for holds however far this thread falls behind.
class Batch {
public:
    Batch(std::vector<std::unique_ptr<Job>> jobs, const EqSettings& eq, const FileOptions& options)
        : jobs_(std::move(jobs)), eq_(eq), options_(options) {
        events_.note = [](const std::string& text) { Note(text); };
        events_.levels = [](const std::string& line) { Say(line); };
    }
    // Runs every job with `threads` workers; returns the number that failed.
    size_t Run(int threads);
    // The status of the first job, in the command's order, that failed.
    ExitCode firstFailure() const { return firstCode_; }

private:
    void Work();
    void Equalize(Job* job);
    // Commits or reports the jobs that are through; returns the fraction of
    // the whole work done. Called with the lock held.
    double Settle(std::unique_lock<std::mutex>& guard);
    std::string Count() const {
        return std::to_string(done_) + "/" + std::to_string(jobs_.size()) + " files";
    }

    std::vector<std::unique_ptr<Job>> jobs_;
    const EqSettings& eq_;
    const FileOptions& options_;
    FileEvents events_;  // notes from any worker, each line whole
    std::mutex lock_;
    std::condition_variable changed_;  // a job is through: for this thread
    std::condition_variable room_;     // a job let go of its files: for the workers
    size_t threads_ = 1;
    size_t holding_ = 0;  // jobs taken and not yet settled
    size_t next_ = 0, done_ = 0, failed_ = 0;
    size_t firstFailed_ = SIZE_MAX;
    ExitCode firstCode_ = ExitCode::Ok;
};

size_t Batch::Run(int threads) {
    threads = std::max(1, std::min<int>(threads, static_cast<int>(jobs_.size())));
    threads_ = static_cast<size_t>(threads);
    std::vector<std::thread> workers;  // signals come to this thread only
    for (int t = 0; t < threads; ++t) workers.push_back(StartWorker([this] { Work(); }));
    Progress progress(!options_.quiet);
    std::unique_lock<std::mutex> guard(lock_);
    while (done_ < jobs_.size()) {
        changed_.wait_for(guard, std::chrono::milliseconds(100));
        progress.Update(Settle(guard), Count());
    }
    guard.unlock();
    for (std::thread& t : workers) t.join();
    progress.Finish(1.0, Count());
    return failed_;
}

void Batch::Work() {
    for (;;) {
        Job* job;
        {
            std::unique_lock<std::mutex> guard(lock_);
            room_.wait(guard, [this] { return next_ == jobs_.size() || holding_ < threads_; });
            if (next_ == jobs_.size()) return;
            job = jobs_[next_++].get();
            job->state = Job::Running;
            ++holding_;
        }
        Equalize(job);
        changed_.notify_one();
    }
}

void Batch::Equalize(Job* job) {
    Job::State state = Job::Finished;
    try {
        job->source = Source::Open(job->input);
        job->out = Output::Open(job->output, {FileId{job->source->dev(), job->source->ino()}},
                                options_.noClobber);
        EqualizeStream(*job->source, *job->out, eq_, options_, events_, &job->status);
        job->source.reset();
    } catch (const Failure& failure) {
        job->failure = failure;
        state = Job::Failed;
    } catch (const std::bad_alloc&) {
        job->failure = Failure{ExitCode::Internal, job->input + ": out of memory"};
        state = Job::Failed;
    }
    std::lock_guard<std::mutex> guard(lock_);
    job->state = state;
}

double Batch::Settle(std::unique_lock<std::mutex>& guard) {
    double weight = 0.0, fraction = 0.0;
    bool released = false;  // a job let go of its files
    for (size_t index = 0; index < jobs_.size(); ++index) {
        Job* job = jobs_[index].get();
        bool settled = false;
        if (job->state == Job::Finished) {
            job->state = Job::Done;
            guard.unlock();
            try {
                job->out->Commit();
            } catch (const Failure& failure) {
                job->failure = failure;
                job->state = Job::Failed;
            }
            UnblockSignals();
            job->out.reset();
            guard.lock();
            --holding_;
            settled = released = true;
            if (job->state == Job::Done) ++done_;
        }
        if (job->state == Job::Failed) {
            job->state = Job::Done;
            job->out.reset();
            job->source.reset();
            if (!settled) {
                --holding_;
                released = true;
            }
            ++done_;
            ++failed_;
            if (index < firstFailed_) {
                firstFailed_ = index;
                firstCode_ = job->failure.code;
            }
            std::string message = job->failure.message;
            if (message.find(job->input) == std::string::npos &&
                message.find(job->output) == std::string::npos)
                message = job->input + ": " + message;
            Say(message);
        }
        const int64_t total = job->status.framesTotal;
        weight += job->weight;
        fraction += job->weight * (job->state == Job::Done ? 1.0
                                   : total > 0 ? static_cast<double>(job->status.framesDone) / total
                                               : 0.0);
    }
    if (released) room_.notify_all();
    return fraction / weight;
}

// "9 of 10 files equalized into eq (1 failed)"
std::string Summary(size_t all, size_t failed, const std::string& dir) {
    std::string summary = std::to_string(all - failed);
    if (failed > 0) summary += " of " + std::to_string(all);
    summary += all == 1 ? " file" : " files";
    summary += " equalized into " + dir;
    if (failed > 0) summary += " (" + std::to_string(failed) + " failed)";
    return summary;
}

}  // namespace

void RunBatch(const std::vector<std::string>& inputs, std::string dir, const EqSettings& eq,
              const FileOptions& options, int jobs) {
    std::vector<std::unique_ptr<Job>> planned = PlanJobs(inputs, dir, options.format);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    MakeFolder(dir);
    const size_t all = planned.size();
    Batch batch(std::move(planned), eq, options);
    const size_t failed = batch.Run(JobsWithinFileLimit(jobs));
    if (!options.quiet) Say(Summary(all, failed, dir));
    if (failed > 0) throw Failure{batch.firstFailure(), ""};
}

}  // namespace vemo_eq
