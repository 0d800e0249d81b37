// A batch accounts for every job whatever happens to its workers; a job from
// standard input is read once and known by what was read; job lists and the
// settings file are read within limits.

#include "apps/RenderCliSupport.h"
#include "render/WorkerPool.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet {
namespace {

using namespace rendercli;

// What a manifest says of each job, and whether it has a blank line.
struct Manifest {
    std::map<std::string, std::string> status; // by job
    std::size_t lines = 0;
    bool blankLine = false;
};

Manifest readManifestFile(const std::string& path)
{
    Manifest manifest;
    const std::string text = readBytes(path);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        ++manifest.lines;
        manifest.blankLine = manifest.blankLine || line.empty();
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        manifest.status[o["job"].toString().toLatin1().toStdString()] = o["status"].toString().toLatin1().toStdString();
    }
    EXPECT_EQ(start, text.size()) << "the manifest ends inside a line";
    return manifest;
}

bool isStopped(pid_t pid)
{
    const std::string stat = readBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// Gone, or a zombie waiting to be reaped: no longer running.
bool hasEnded(pid_t pid)
{
    const std::string stat = readBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || (paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

// Whether a process has a file open in a folder other than a manifest: a
// PDF being written.
bool writingInto(pid_t pid, const std::string& folder)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    DIR* dir = ::opendir(fds.c_str());
    bool writing = false;
    while (const dirent* entry = dir && !writing ? ::readdir(dir) : nullptr) {
        char target[4096];
        const ssize_t n = ::readlink((fds + entry->d_name).c_str(), target, sizeof target);
        const std::string path(target, std::size_t(std::max<ssize_t>(n, 0)));
        writing = path.rfind(folder + '/', 0) == 0 && path.find("/manifest-") == std::string::npos;
    }
    if (dir)
        ::closedir(dir);
    return writing;
}

class RenderWorkers : public RenderCli {
protected:
    std::string folder() const { return root() + '/'; }
    std::string out() const { return folder() + "out"; }

    // n jobs job-0.job ... and the list of them. Jobs of many rows take long
    // enough that a batch is still under way when a test acts on it.
    std::string writeBatch(int n, int balances = 1)
    {
        std::string list;
        const std::string bytes = statementJob(balances);
        for (int i = 0; i < n; ++i)
            list += writeRawJob(folder() + "job-" + std::to_string(i) + ".job", bytes) + '\n';
        writeBytes(folder() + "jobs.list", list);
        names.clear();
        for (int i = 0; i < n; ++i)
            names.push_back("job-" + std::to_string(i));
        return folder() + "jobs.list";
    }

    std::size_t pdfCount() const
    {
        return std::size_t(QDir(QString::fromStdString(out())).entryList({QStringLiteral("*.pdf")}, QDir::Files).size());
    }

    RawRun render(std::vector<std::string> args, const std::function<void(pid_t)>& watch = {},
                  const std::string& input = {}, const std::string& inFolder = {})
    {
        args.insert(args.begin(), QFile::encodeName(kProgram).toStdString());
        return runBytes(args, {}, input, inFolder, watch);
    }

    // Every job of the batch is in the manifest once, with no blank line;
    // each either has its PDF or failed with its message on standard error.
    // The jobs that failed, with their messages.
    std::map<std::string, std::string> expectEveryJobAccountedFor(const RawRun& run) const
    {
        const Manifest manifest = readManifestFile(out() + "/manifest-0-of-1.jsonl");
        EXPECT_FALSE(manifest.blankLine);
        EXPECT_EQ(manifest.lines, names.size());
        EXPECT_EQ(manifest.status.size(), names.size());
        const std::vector<std::string> errLines = lines(run.err);
        const std::set<std::string> err(errLines.begin(), errLines.end());
        std::map<std::string, std::string> failed;
        for (const std::string& name : names) {
            const std::string job = folder() + name + ".job";
            const auto entry = manifest.status.find(job);
            if (entry == manifest.status.end()) {
                ADD_FAILURE() << job << " is not in the manifest";
                continue;
            }
            if (entry->second == "ok") {
                EXPECT_EQ(::access((out() + '/' + name + ".pdf").c_str(), F_OK), 0) << job;
            } else {
                EXPECT_TRUE(err.count(job + ": " + entry->second)) << job << ": " << entry->second;
                failed[job] = entry->second;
            }
        }
        EXPECT_EQ(failed.size(), std::size_t(std::count_if(errLines.begin(), errLines.end(), [&](const std::string& l) {
                      return l.rfind(folder(), 0) == 0;
                  })));
        EXPECT_EQ(run.exitCode, failed.empty() ? 0 : 1) << run.err;
        return failed;
    }

    std::vector<std::string> names; // of the batch's jobs, without ".job"
};

// ---- workers that die ---------------------------------------------------------------------

// Workers killed the moment they appear: replacements are started only so
// often, then every job nobody rendered is reported failed.
TEST_F(RenderWorkers, KilledAsTheyStartEveryJobIsReportedFailedOrRendered)
{
    const std::string list = writeBatch(200);
    std::set<pid_t> killed;
    const RawRun run = render({"-q", "-j", "2", "--jobs-from", list, "-o", out()}, [&](pid_t render) {
        for (const pid_t worker : childrenOf(render, render::kWorkerName))
            if (killed.insert(worker).second)
                ::kill(worker, SIGKILL);
    });
    EXPECT_GE(killed.size(), 2u);
    const std::map<std::string, std::string> failed = expectEveryJobAccountedFor(run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_GT(failed.size(), names.size() / 2);
}

// Workers killed in the middle of their jobs: the job each held fails (and
// is not tried again), replacements render all the others. The workers are
// stopped while they are looked at, so each is known to be writing a PDF;
// one stopped just after its PDF was linked into place but before it
// reported the job leaves that PDF whole, never a part of one. Encrypted,
// workers take windows of several jobs: what a killed worker took and had
// not begun goes to its replacement.
TEST_F(RenderWorkers, KilledMidwayTheirJobsFailAndReplacementsRenderTheRest)
{
    const std::string passwords = folder() + "passwords.tsv";
    writeBytes(passwords, "F00055554444\tPw-workers\n");
    ::chmod(passwords.c_str(), 0600);
    const struct {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {{"one job at a time", {}}, {"encrypted, in windows", {"--passwords", passwords}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QString::fromStdString(out())).removeRecursively();
        const std::string list = writeBatch(40, 400);
        std::vector<std::string> args{"-q", "-j", "2", "--jobs-from", list, "-o", out()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<pid_t> killed;
        const RawRun run = render(args, [&](pid_t render) {
            const std::vector<pid_t> workers = childrenOf(render, render::kWorkerName);
            if (!killed.empty() || pdfCount() < 3 || workers.size() != 2)
                return;
            for (const pid_t worker : workers)
                ::kill(worker, SIGSTOP);
            for (const pid_t worker : workers)
                while (!isStopped(worker) && !hasEnded(worker))
                    ::usleep(1000);
            const bool midway =
                std::all_of(workers.begin(), workers.end(), [&](pid_t w) { return writingInto(w, out()); });
            for (const pid_t worker : workers)
                ::kill(worker, midway ? SIGKILL : SIGCONT);
            if (midway)
                killed = workers;
        });
        ASSERT_EQ(killed.size(), 2u) << "the batch ended before the workers were killed";
        const std::map<std::string, std::string> failed = expectEveryJobAccountedFor(run);
        EXPECT_EQ(failed.size(), 2u);
        for (const auto& [job, message] : failed) {
            EXPECT_EQ(message, "worker ended by signal 9") << job;
            const std::string name = job.substr(folder().size());
            const std::string pdf = out() + '/' + name.substr(0, name.size() - 3) + "pdf";
            if (::access(pdf.c_str(), F_OK) == 0) {
                EXPECT_EQ(runBytes({"/usr/bin/qpdf", "--check", "--password=Pw-workers", pdf}).exitCode, 0)
                    << pdf << " is not whole";
            }
        }
    }
}

// The batch ended from outside: its workers end with it, mid-job, and write
// nothing more. They are stopped first, so only the batch's end can end them.
TEST_F(RenderWorkers, EndWithTheBatch)
{
    const std::string list = writeBatch(40, 400);
    std::vector<pid_t> workers;
    std::size_t pdfsWhenStopped = 0;
    const RawRun run = render({"-q", "-j", "2", "--jobs-from", list, "-o", out()}, [&](pid_t render) {
        if (!workers.empty() || pdfCount() < 1 || childrenOf(render, render::kWorkerName).size() < 2)
            return;
        workers = childrenOf(render, render::kWorkerName);
        for (const pid_t worker : workers)
            ::kill(worker, SIGSTOP);
        for (const pid_t worker : workers)
            while (!isStopped(worker) && !hasEnded(worker))
                ::usleep(1000);
        pdfsWhenStopped = pdfCount();
        ::kill(render, SIGTERM);
    });
    ASSERT_EQ(workers.size(), 2u) << "the batch ended before its workers were stopped";
    EXPECT_EQ(run.signal, SIGTERM);
    // Its output closed, a worker may still be on its way out. Stopped, it
    // would never get there: the wait is a guard, not a time limit.
    for (const pid_t worker : workers) {
        for (int waited = 0; !hasEnded(worker) && waited < kProcessLimitMs; ++waited)
            ::usleep(1000);
        EXPECT_TRUE(hasEnded(worker)) << "worker " << worker << " outlived the batch";
    }
    EXPECT_EQ(pdfCount(), pdfsWhenStopped);
}

// ---- standard input -----------------------------------------------------------------------

// A file named "-" in the folder is not standard input: each run's job is
// known by the bytes it read, so another job renders anew and the same job
// again keeps its PDF.
TEST_F(RenderWorkers, StandardInputIsKnownByWhatWasRead)
{
    const std::string a = writeRawJob(folder() + "a.job", statementJob(1));
    const std::string b = writeRawJob(folder() + "b.job", statementJob(3));
    writeRawJob(folder() + "-", statementJob(1));
    const std::string pdf = out() + "/stdin.pdf";
    const struct {
        std::string input;
        bool kept;
    } runs[] = {{a, false}, {b, false}, {b, true}};
    std::string previous;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.input);
        const RawRun run = render({"-", "-q", "-o", out() + '/', "--skip-existing"}, {}, r.input, folder());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string manifest = readBytes(out() + "/manifest-0-of-1.jsonl");
        EXPECT_EQ(manifest.find("\"skipped\":true") != std::string::npos, r.kept) << manifest;
        const std::string written = readBytes(pdf);
        EXPECT_EQ(written == previous, r.kept);
        previous = written;
        const RawRun sum = runBytes({"/usr/bin/sha256sum", r.input});
        EXPECT_NE(manifest.find("\"job_sha256\":\"" + sum.out.substr(0, 64) + '"'), std::string::npos) << manifest;
    }
    expectStatementPdf(QString::fromStdString(pdf), 1);
    expectJobsKept();
}

// ---- limits of what is read ---------------------------------------------------------------

struct ListCase {
    const char* name;
    std::string content; // of the list file (written when not empty)
    const char* device;  // or a device read as the list
    bool fromStandardInput;
    int exitCode;
    std::string message; // on standard error, after the list's path
};

TEST_F(RenderWorkers, JobListsNameJobFilesOfAtMost4096Bytes)
{
    const std::string job = writeRawJob(folder() + "a.job", statementJob(1));
    const std::string tooLong = folder() + std::string(4097 - folder().size(), 'x');
    const std::string longest = folder() + std::string(4096 - folder().size(), 'x');
    const ListCase cases[] = {
        {"standard input in a list", job + "\n-\n", nullptr, false, 2, ": a job list cannot name standard input (-)"},
        {"standard input in a list read from it", "-\n", nullptr, true, 2,
         ": a job list cannot name standard input (-)"},
        {"a line of 4097 bytes", job + '\n' + tooLong + "\r\n", nullptr, false, 1,
         ": line 2 is longer than 4096 bytes"},
        {"no line end", {}, "/dev/zero", false, 1, ": line 1 is longer than 4096 bytes"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = c.device ? c.device : folder() + "jobs.list";
        if (!c.device)
            writeBytes(list, c.content);
        const std::string listed = c.fromStandardInput ? "-" : list;
        const RawRun run = render({"-q", "--jobs-from", listed, "-o", out()}, {}, c.fromStandardInput ? list : "");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find("mailsheet-render: " + listed + c.message), std::string::npos) << run.err;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out() + "/a.pdf")));
    }

    // A line of 4096 bytes is a job path like any other.
    writeBytes(folder() + "jobs.list", job + '\n' + longest + '\n');
    const RawRun run = render({"-q", "--jobs-from", folder() + "jobs.list", "-o", out()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lines(run.err).back().rfind(longest + ": Cannot open file " + longest, 0), 0u);
    EXPECT_EQ(run.err.find("longer than"), std::string::npos);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(out() + "/a.pdf")));
}

// A settings file larger than 1 MiB (here sparse) is refused before it is read.
TEST_F(RenderWorkers, SettingsFileOver1MiBIsRefused)
{
    const std::string job = writeRawJob(folder() + "a.job", statementJob(1));
    const std::string config = folder() + "big.ini";
    writeBytes(config, "[Statement]\nFirmWebAddress=w\nServicePhone=p\n");
    ASSERT_EQ(::truncate(config.c_str(), (1 << 20) + 1), 0);
    const RawRun run = render({"-q", "--config", config, "-o", out() + '/', job});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Cannot read settings file " + config + ": it is larger than 1 MiB"), std::string::npos)
        << run.err;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out() + "/a.pdf")));
}

} // namespace
} // namespace mailsheet
