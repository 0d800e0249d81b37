// Large batches: a job list split into shards that run apart, each keeping a
// manifest of its jobs; --skip-existing trusting only PDFs that still match
// it; --merge-manifests checking the shards together.

#include "apps/RenderCliSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet {
namespace {

using namespace rendercli;

// A manifest line as read back with Qt's JSON reader: strings hold one
// character a byte.
struct Line {
    // Job, output and status can hold bytes that are not UTF-8, so they are read through bytesOf;
    // the two digests are plain ASCII and are taken as they come.
    std::string job;
    std::string output;
    // "ok" for a job that has its PDF, otherwise the text of the failure itself, without the job's
    // path in front.
    std::string status;
    int pages = 0;
    qint64 bytes = 0;
    std::string sha256;
    std::string jobSha256;
    bool skipped = false;
};

// Undoes the one-character-a-byte form: the byte B6 is read as U+00B6 and goes back to B6. A
// character above U+00FF stands for no byte and toLatin1 would lose it, so it is reported as a
// failure first.
std::string bytesOf(const QJsonValue& value)
{
    const QString text = value.toString();
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; }))
        << text.toStdString();
    return text.toLatin1().toStdString();
}

// Reads one JSON object a line, in file order. A line that does not parse fails the test but still
// adds a Line of empty strings and zeros, so later entries keep their positions.
std::vector<Line> manifestLines(const std::string& path)
{
    std::vector<Line> found;
    for (const std::string& text : lines(readBytes(path))) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
        // The values follow the order of Line's fields, since this is aggregate initialization: a
        // field added or moved there has to be added or moved here too. The size passes through a
        // double, which is exact up to 2^53.
        found.push_back({bytesOf(o["job"]), bytesOf(o["output"]), bytesOf(o["status"]), o["pages"].toInt(),
                         qint64(o["bytes"].toDouble()), o["sha256"].toString().toStdString(),
                         o["job_sha256"].toString().toStdString(), o["skipped"].toBool()});
    }
    return found;
}

// Keeps order and repeats, so comparing the result with a list also checks the order of the
// manifest's lines.
std::vector<std::string> jobsOf(const std::vector<Line>& manifest)
{
    std::vector<std::string> jobs;
    for (const Line& line : manifest)
        jobs.push_back(line.job);
    return jobs;
}

// Takes the digest from an outside tool, so that the program's own hashing is not checked against
// itself. The tool prints 64 hex digits and then the name; for a name with a backslash or newline
// it puts a backslash in front, so such a path does not fit here.
std::string sha256sum(const std::string& path)
{
    const RawRun run = runBytes({"/usr/bin/sha256sum", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out.substr(0, 64);
}

// Counts pages with an outside reader. The Pages line stands among others, hence the multiline
// option, which lets ^ and $ match at each line. Without such a line the result is -1, which
// equals no real page count.
int pdfinfoPages(const std::string& path)
{
    const RawRun run = runBytes({"/usr/bin/pdfinfo", path});
    EXPECT_EQ(run.exitCode, 0) << path << ": " << run.err;
    const auto m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
                       .match(QString::fromLatin1(run.out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// A file as it is on the disk: another inode or modification time means it
// was written again.
struct Stamp {
    // A file replaced by renaming a new one over it gets another inode; one written in place keeps
    // its inode but gets a new time. Both are needed to notice either way of writing.
    ino_t inode = 0;
    long long seconds = 0;
    long nanoseconds = 0;

    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const std::string& path)
{
    // Starts zeroed, so a failed stat gives a stamp of zeros besides the failed expectation. The
    // nanoseconds matter because two runs can fall within one second.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// GoogleTest finds this by argument type and uses it in place of a byte dump when two stamps
// differ.
void PrintTo(const Stamp& s, std::ostream* os) { *os << "inode " << s.inode << " mtime " << s.seconds << '.' << s.nanoseconds; }

// Joins options and job paths into one argument list. Callers spell out the vector type on the
// left, because a braced list cannot be an operand of +.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Orders by unsigned byte value, as std::string compares, so B6 comes after the ASCII letters. It
// works on a copy: the caller's order, which the tests index into, stays as it was.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Sets up job files and job lists below the folder of RenderCli and runs the program on them.
// Tests write jobs first, then call renderBytes, then read the manifest, the PDFs and the messages
// back.
class Batch : public RenderCli {
protected:
    // Ends in a slash, so names are appended directly. Search for root() instead where a path may
    // stand without the slash.
    std::string folder() const { return root() + '/'; }

    // Jobs written as name -> number of balance rows (0: a job that fails).
    std::vector<std::string> writeJobs(const std::vector<std::pair<std::string, int>>& named)
    {
        // Paths come back in the order of the argument, not sorted; tests rely on that when they
        // pick a job by index.
        std::vector<std::string> paths;
        for (const auto& [name, balances] : named) {
            // Names such as "a/x.job" need their folder first. mkpath also succeeds when the
            // folder exists already.
            EXPECT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(folder() + name)).path()));
            // The row count also decides the length: the tests expect one page from 1 row and two
            // pages from 11, which lets a page count tell which job a PDF came from. The job for 0
            // rows fails because its field c_col41 is not found.
            paths.push_back(writeRawJob(folder() + name, balances ? statementJob(balances) : jobWithFortyOneFields()));
        }
        return paths;
    }

    // A new job under the name of one written before.
    void rewriteJob(const std::string& jobPath, const std::string& bytes)
    {
        // The fixture holds each job's path with its content, so the record has to change together
        // with the file; otherwise it would still hold the old statement.
        writeBytes(jobPath, bytes);
        for (auto& [written, content] : RenderCli::jobs)
            if (written == jobPath)
                content = bytes;
    }

    std::string writeList(const std::string& name, const std::vector<std::string>& jobPaths)
    {
        // One path a line, with order and repeats kept, since some tests depend on an unsorted or
        // repeating list. The returned path goes after --jobs-from, or to renderBytes as its input
        // when the list is read from standard input.
        std::string text;
        for (const std::string& job : jobPaths)
            text += job + '\n';
        writeBytes(folder() + name, text);
        return folder() + name;
    }

    // The lines of standard error that name the folder: the program's own
    // messages about jobs, as opposed to notes about its settings.
    std::vector<std::string> messages(const std::string& err) const
    {
        std::vector<std::string> found = lines(err);
        std::erase_if(found, [&](const std::string& line) { return line.find(root()) == std::string::npos; });
        return found;
    }

    RawRun renderBytes(std::vector<std::string> args, const std::vector<std::string>& env = {},
                       const std::string& input = {}, const std::function<void(pid_t)>& watch = {})
    {
        // args is a copy, so a caller can run the same argument list twice. watch, if given, is
        // called with the process id while the program runs.
        args.insert(args.begin(), QFile::encodeName(kProgram).toStdString());
        return runBytes(args, env, input, {}, watch);
    }
};

// ---- shards ----------------------------------------------------------------------------------

// Every shard gets the list in another order (reversed, shuffled, with a
// repeat, from standard input): each takes the jobs at its positions of the
// sorted list, so together they render every job exactly once.
TEST_F(Batch, ShardsSplitTheSortedListWhateverOrderEachIsGiven)
{
    // The bytes B6 D4 are not valid UTF-8, so this name tests that paths pass through unchanged.
    // The escape ends at the dot; a hex digit right after it would be read as part of the escape.
    const std::vector<std::string> jobs = writeJobs({{"g.job", 1}, {"a.job", 1}, {"e\xB6\xD4.job", 1}, {"c.job", 1},
                                                     {"b.job", 1}, {"f.job", 1}, {"d.job", 1}});
    // Sorted, the seven jobs are a to g at positions 0 to 6. Shard 0 of 3 takes positions 0, 3 and
    // 6 (a, d, g), shard 1 takes 1 and 4 (b, e), shard 2 takes 2 and 5 (c, f).
    const std::vector<std::string> list = sorted(jobs);
    std::vector<std::string> reversed(list.rbegin(), list.rend());
    std::vector<std::string> repeated = jobs;
    // Repeats e. Were it counted twice, position 5 would hold the second e and shard 2 would
    // render c and e, leaving f out.
    repeated.push_back(jobs[2]);
    const std::string out = folder() + "out";

    // The three runs also differ in how they pass the shard and the list: as separate words, with
    // an equals sign, and with the list on standard input.
    const RawRun first = renderBytes({"--jobs-from", writeList("reversed.list", reversed), "--shard", "0/3", "-o", out});
    const RawRun second = renderBytes(std::vector<std::string>{"--shard=1/3", "-o", out} + jobs);
    const RawRun third = renderBytes({"--shard", "2/3", "-o", out, "--jobs-from", "-"}, {},
                                     writeList("repeated.list", repeated));
    for (const RawRun* run : {&first, &second, &third})
        EXPECT_EQ(run->exitCode, 0) << run->err;

    // A multiset keeps repeats, so a job rendered by two shards makes the comparison below fail
    // where a plain set would hide it.
    std::multiset<std::string> rendered;
    for (int shard = 0; shard < 3; ++shard) {
        SCOPED_TRACE("shard " + std::to_string(shard));
        std::vector<std::string> expected;
        for (std::size_t i = std::size_t(shard); i < list.size(); i += 3)
            expected.push_back(list[i]);
        const std::vector<std::string> manifestJobs =
            jobsOf(manifestLines(out + "/manifest-" + std::to_string(shard) + "-of-3.jsonl"));
        EXPECT_EQ(manifestJobs, expected);
        rendered.insert(manifestJobs.begin(), manifestJobs.end());
    }
    EXPECT_EQ(rendered, std::multiset<std::string>(list.begin(), list.end()));
    // Compares the whole folder, so a leftover temporary file would fail the test as well as a PDF
    // that is not there.
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e\xB6\xD4.pdf", "f.pdf",
                                                      "g.pdf", "manifest-0-of-3.jsonl", "manifest-1-of-3.jsonl",
                                                      "manifest-2-of-3.jsonl"}));

    // The list is given reversed once more: merging, like sharding, must not depend on its order.
    const RawRun merged = renderBytes(std::vector<std::string>{"--merge-manifests", out} + reversed);
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, "7 jobs, 3 of 3 manifests: 7 ok, 0 failed, 0 missing, 0 duplicate, 0 unexpected, 0 conflict, 0 missing file, 0 mismatch\n");
    expectJobsKept();
}

// Two jobs that write the same PDF are in different shards: the one first in
// the list gets it in both, whichever shard runs first.
TEST_F(Batch, SharedOutputIsRefusedTheSameWayInEveryShard)
{
    // Sorted, a/x.job is at position 0, b/x.job at 1 and c.job at 2, so the two jobs that map to
    // x.pdf fall into shards 0 and 1. Their different row counts show whose PDF is left.
    const std::vector<std::string> jobs = writeJobs({{"a/x.job", 1}, {"b/x.job", 11}, {"c.job", 1}});
    const std::string out = folder() + "out";

    // The shard with the refused job runs first, when no x.pdf exists yet. The refusal therefore
    // has to come from the full list and not from a file found on the disk.
    const RawRun later = renderBytes(std::vector<std::string>{"--shard", "1/2", "-o", out} + jobs);
    const RawRun earlier = renderBytes(std::vector<std::string>{"--shard", "0/2", "-o", out} + jobs);
    EXPECT_EQ(earlier.exitCode, 0) << earlier.err;
    EXPECT_EQ(later.exitCode, 1);
    EXPECT_EQ(messages(later.err), std::vector<std::string>{folder() + "b/x.job: Output " + out + "/x.pdf is also the output of "
                                                         + folder() + "a/x.job."});
    EXPECT_EQ(pdfinfoPages(out + "/x.pdf"), 1) << "the PDF of a/x.job";
}

// A set of environment variables and options, with the shard expected from them. When exitCode is
// not 0, index and count are not used, as nothing is rendered.
struct EnvironmentCase {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> options;
    int exitCode;
    int index; // the shard rendered
    int count;
    // When null, standard error is not checked.
    const char* message = nullptr; // on standard error
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

// For an array the shard is (ID - MIN) / STEP. ID 3 from 1 gives shard 2 of 3; ID 5 from 1 in
// steps of 2 gives (5 - 1) / 2 = 2 of 4; ID 4 with the same step gives 3 / 2, which is no whole
// number, so the run is refused. An index without --shards renders everything as shard 0 of 1.
const EnvironmentCase kEnvironmentCases[] = {
    {"slurm_array_from_zero",
     {"SLURM_ARRAY_TASK_ID=1", "SLURM_ARRAY_TASK_COUNT=2", "SLURM_ARRAY_TASK_MIN=0"}, {}, 0, 1, 2},
    {"slurm_array_from_one",
     {"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_COUNT=3", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_MAX=3"}, {},
     0, 2, 3},
    {"slurm_array_with_a_step",
     {"SLURM_ARRAY_TASK_ID=5", "SLURM_ARRAY_TASK_COUNT=4", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_STEP=2"}, {},
     0, 2, 4},
    {"slurm_task_off_the_step",
     {"SLURM_ARRAY_TASK_ID=4", "SLURM_ARRAY_TASK_COUNT=4", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_STEP=2"}, {},
     2, 0, 0, "SLURM_ARRAY_TASK_ID=4 names no shard"},
    {"indexed_job", {"JOB_COMPLETION_INDEX=2"}, {"--shards", "3"}, 0, 2, 3},
    {"indexed_job_past_its_count", {"JOB_COMPLETION_INDEX=3"}, {"--shards", "3"}, 2, 0, 0,
     "JOB_COMPLETION_INDEX=3 names no shard of --shards 3"},
    {"indexed_job_without_shards_renders_all", {"JOB_COMPLETION_INDEX=1"}, {}, 0, 0, 1},
    {"shard_option_wins", {"SLURM_ARRAY_TASK_ID=1", "SLURM_ARRAY_TASK_COUNT=2"}, {"--shard", "0/3"}, 0, 0, 3},
};

// Batch is a test fixture already, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ShardFromEnvironment : public Batch, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(ShardFromEnvironment, RendersTheJobsOfThatShard)
{
    const EnvironmentCase& c = GetParam();
    const std::vector<std::string> jobs =
        writeJobs({{"j0.job", 1}, {"j1.job", 1}, {"j2.job", 1}, {"j3.job", 1}, {"j4.job", 1}});
    const std::string out = folder() + "out";
    // The list lies beside the output folder, not in it, so the folder's names below are purely
    // what the run wrote.
    std::vector<std::string> args{"--jobs-from", writeList("jobs.list", jobs), "-o", out, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const RawRun run = renderBytes(args, c.env);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.message) {
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // A refused shard must stop the run before it writes anything, a manifest included.
    if (c.exitCode != 0) {
        EXPECT_EQ(namesIn(out), std::vector<std::string>{});
        return;
    }
    const std::string manifest = "manifest-" + std::to_string(c.index) + "-of-" + std::to_string(c.count) + ".jsonl";
    std::vector<std::string> expectedJobs;
    std::vector<std::string> expectedNames{manifest};
    // The jobs were written in sorted order, so an index here is also the position in the sorted
    // list. Shard 1 of 2 takes j1 and j3; shard 2 of 3 takes just j2, as position 5 is past the
    // end.
    for (std::size_t i = std::size_t(c.index); i < jobs.size(); i += std::size_t(c.count)) {
        expectedJobs.push_back(jobs[i]);
        expectedNames.push_back("j" + std::to_string(i) + ".pdf");
    }
    // The manifest was put in first but sorts after the j names, so the list needs sorting before
    // it is compared.
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(namesIn(out), expectedNames);
    EXPECT_EQ(jobsOf(manifestLines(out + '/' + manifest)), expectedJobs);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShardFromEnvironment, ::testing::ValuesIn(kEnvironmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the manifest ----------------------------------------------------------------------------

// Each job's line agrees with the file on the disk (sha256sum, pdfinfo), and
// a path that is not UTF-8 comes back byte for byte.
TEST_F(Batch, ManifestDescribesEveryPdfAndEveryFailure)
{
    // wide.job exists but fails while it is rendered, and missing.job is never written, so both
    // kinds of failure are covered: one at opening the file, one later.
    const std::vector<std::string> jobs =
        writeJobs({{"one.job", 1}, {"two\xB6\xD4.job", 11}, {"wide.job", 0}});
    const std::string missing = folder() + "missing.job";
    const std::string out = folder() + "out";

    const RawRun run = renderBytes(std::vector<std::string>{"--manifest", "-o", out, missing} + jobs);
    EXPECT_EQ(run.exitCode, 1);
    // The same text is expected in two places: on standard error after the job's path, and alone
    // as the status of the job's line.
    const std::map<std::string, std::string> failures{
        {missing, "Cannot open file " + missing + "."}, {jobs[2], "mdtTemp2: Field 'c_col41' not found."}};
    for (const auto& [job, message] : failures)
        EXPECT_NE(run.err.find(job + ": " + message + "\n"), std::string::npos) << run.err;

    const std::vector<Line> manifest = manifestLines(out + "/manifest-0-of-1.jsonl");
    // Failed jobs keep their place among the others, in sorted order: missing, one, two, wide.
    EXPECT_EQ(jobsOf(manifest), (std::vector<std::string>{missing, jobs[0], jobs[1], jobs[2]}));
    const std::map<std::string, int> pages{{jobs[0], 1}, {jobs[1], 2}};
    for (const Line& line : manifest) {
        SCOPED_TRACE(line.job);
        if (failures.count(line.job)) {
            EXPECT_EQ(line.status, failures.at(line.job));
            EXPECT_EQ(line.sha256, "");
            continue;
        }
        EXPECT_EQ(line.status, "ok");
        // Cuts the folder off the front and the four characters of ".job" off the end: "one.job"
        // becomes "one" and then "one.pdf".
        const std::string pdf = out + '/' + line.job.substr(folder().size(), line.job.size() - folder().size() - 4)
                                + ".pdf";
        EXPECT_EQ(line.output, pdf);
        EXPECT_EQ(line.sha256, sha256sum(pdf));
        // The line holds a digest of the job file besides that of the PDF, so a change to either
        // can be told from the manifest.
        EXPECT_EQ(line.jobSha256, sha256sum(line.job));
        EXPECT_EQ(line.bytes, qint64(readBytes(pdf).size()));
        EXPECT_EQ(line.pages, pages.at(line.job));
        EXPECT_EQ(pdfinfoPages(pdf), line.pages);
        EXPECT_FALSE(line.skipped);
    }
    expectJobsKept();
}

// ---- --skip-existing -------------------------------------------------------------------------

TEST_F(Batch, SkipExistingKeepsOnlyPdfsThatStillMatchTheirManifest)
{
    // Each name says what happens to that job or its PDF before the second run. They are in sorted
    // order, so jobs[0] is the changed one and jobs[3] the kept one.
    const std::vector<std::string> jobs =
        writeJobs({{"changed.job", 1}, {"corrupt.job", 1}, {"gone.job", 1}, {"kept.job", 1}});
    const std::string list = writeList("jobs.list", jobs);
    const std::string out = folder() + "out";
    const RawRun first = renderBytes({"--jobs-from", list, "-o", out});
    ASSERT_EQ(first.exitCode, 0) << first.err;

    const Stamp kept = stampOf(out + "/kept.pdf");
    std::string corrupt = readBytes(out + "/corrupt.pdf");
    // Flipping one bit is sure to change the byte while the size stays, so comparing sizes cannot
    // find this damage; the content has to be read.
    corrupt[corrupt.size() / 2] ^= 0x20; // the same size, other bytes
    writeBytes(out + "/corrupt.pdf", corrupt);
    ASSERT_EQ(::unlink((out + "/gone.pdf").c_str()), 0);
    // The old changed.pdf is intact and still agrees with its own line. Just the job file tells
    // that it is out of date.
    rewriteJob(jobs[0], statementJob(11)); // a new statement under the old name

    const RawRun second = renderBytes({"--jobs-from", list, "-o", out, "--skip-existing"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(sorted(lines(second.out)),
              (std::vector<std::string>{out + "/changed.pdf", out + "/corrupt.pdf", out + "/gone.pdf"}))
        << "only what was rendered again is listed";
    // An equal stamp shows that the file was not touched at all; comparing bytes would also pass
    // if it had been rendered again to the same result.
    EXPECT_EQ(stampOf(out + "/kept.pdf"), kept);
    EXPECT_EQ(pdfinfoPages(out + "/changed.pdf"), 2);
    expectStatementPdf(QFile::decodeName(QByteArray::fromStdString(out + "/corrupt.pdf")), 1);
    expectStatementPdf(QFile::decodeName(QByteArray::fromStdString(out + "/gone.pdf")), 1);
    const std::vector<Line> manifest = manifestLines(out + "/manifest-0-of-1.jsonl");
    // A kept PDF needs its line in the new manifest too, or the next run or merge would take the
    // job as not done.
    ASSERT_EQ(jobsOf(manifest), jobs);
    for (const Line& line : manifest) {
        SCOPED_TRACE(line.job);
        EXPECT_EQ(line.status, "ok");
        EXPECT_EQ(line.sha256, sha256sum(line.output));
        EXPECT_EQ(line.skipped, line.job == jobs[3]);
    }

    // Other options would make another PDF: nothing is kept.
    const RawRun pdfa = renderBytes({"--jobs-from", list, "-o", out, "--skip-existing", "--pdfa", "-q"});
    EXPECT_EQ(pdfa.exitCode, 0) << pdfa.err;
    // Neither kept.job nor its PDF changed between these runs, so the new stamp comes from the
    // options alone.
    EXPECT_NE(stampOf(out + "/kept.pdf"), kept);
    expectJobsKept();
}

// A run that is killed leaves the lines of the jobs it finished, the last
// perhaps cut short: the next run with --skip-existing keeps those PDFs,
// renders the rest and leaves a whole manifest.
TEST_F(Batch, InterruptedManifestIsTakenUpWhereItStopped)
{
    const std::vector<std::string> jobs = writeJobs({{"a.job", 1}, {"b.job", 1}, {"c.job", 1}, {"d.job", 1}});
    const std::string list = writeList("jobs.list", jobs);
    const std::string out = folder() + "out";
    const std::string manifestPath = out + "/manifest-0-of-1.jsonl";
    ASSERT_EQ(renderBytes({"--jobs-from", list, "-o", out}).exitCode, 0);

    const std::vector<std::string> whole = lines(readBytes(manifestPath));
    ASSERT_EQ(whole.size(), 4u);
    // Imitates the kill: a and b have whole lines, c has half a line without a newline, d has
    // none. c.pdf stays intact on the disk, which separates a lost line from a lost PDF.
    writeBytes(manifestPath, whole[0] + '\n' + whole[1] + '\n' + whole[2].substr(0, whole[2].size() / 2));
    ASSERT_EQ(::unlink((out + "/d.pdf").c_str()), 0);
    const Stamp a = stampOf(out + "/a.pdf");
    const Stamp b = stampOf(out + "/b.pdf");
    const Stamp c = stampOf(out + "/c.pdf");

    const RawRun resumed = renderBytes({"--jobs-from", list, "-o", out, "--skip-existing"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    // c is rendered again although its PDF is good, because nothing readable vouches for it any
    // more.
    EXPECT_EQ(sorted(lines(resumed.out)), (std::vector<std::string>{out + "/c.pdf", out + "/d.pdf"}));
    EXPECT_EQ(stampOf(out + "/a.pdf"), a);
    EXPECT_EQ(stampOf(out + "/b.pdf"), b);
    EXPECT_NE(stampOf(out + "/c.pdf"), c) << "its line was cut short";
    const std::vector<Line> manifest = manifestLines(manifestPath);
    EXPECT_EQ(jobsOf(manifest), jobs);
    for (const Line& line : manifest)
        EXPECT_EQ(line.sha256, sha256sum(line.output)) << line.job;
}

// ---- --merge-manifests -----------------------------------------------------------------------

struct MergeCase {
    const char* name;
    // Gets the copy of the run's folder, without a slash at its end, and may delete, add or
    // rewrite files in it before the merge.
    std::function<void(const std::string& folder)> change; // to the manifests of a run of two shards
    std::vector<std::string> extraJobs;                    // added to the list merged, "@/" the folder
    std::vector<std::string> options;
    // The cases expect 1 when the merge finds something to report and 2 when it cannot tell which
    // run is meant.
    int exitCode;
    std::vector<std::string> reported; // standard error, "@/" the folder
    const char* summary;               // standard output, or nullptr
};

// Lines of a file, ended again.
std::string joined(const std::vector<std::string>& textLines)
{
    std::string text;
    for (const std::string& line : textLines)
        text += line + '\n';
    return text;
}

// The manifests and PDFs of a run, as collected into another folder.
void copyFolder(const std::string& from, const std::string& to)
{
    // Makes separate files, so a case can damage its copy and leave the original run whole. The
    // copied lines still name PDFs in the original folder, yet a PDF deleted from the copy is
    // expected to be reported, so the merge has to look in the folder it is given. The target
    // folder must exist.
    for (const std::string& name : namesIn(from))
        writeBytes(to + '/' + name, readBytes(from + '/' + name));
}

void dropLinesWith(const std::string& path, const std::string& part)
{
    // Matches the raw text of the whole line, paths and status included, so part must be something
    // that occurs in no other line.
    std::vector<std::string> kept = lines(readBytes(path));
    std::erase_if(kept, [&](const std::string& line) { return line.find(part) != std::string::npos; });
    writeBytes(path, joined(kept));
}

// Sorted, the list is a.job b.job c.job d.job wide.job: shard 0 renders
// a, c and wide (which fails), shard 1 b and d.
const MergeCase kMergeCases[] = {
    {"as_rendered", [](const std::string&) {}, {}, {}, 1,
     {"failed: @/wide.job: mdtTemp2: Field 'c_col41' not found."},
     "5 jobs, 2 of 2 manifests: 4 ok, 1 failed, 0 missing, 0 duplicate, 0 unexpected, 0 conflict, 0 missing file, 0 mismatch\n"},
    {"a_line_missing", [](const std::string& f) { dropLinesWith(f + "/manifest-0-of-2.jsonl", "wide.job"); },
     {}, {}, 1, {"missing: @/wide.job"},
     "5 jobs, 2 of 2 manifests: 4 ok, 0 failed, 1 missing, 0 duplicate, 0 unexpected, 0 conflict, 0 missing file, 0 mismatch\n"},
    {"a_manifest_missing", [](const std::string& f) { ::unlink((f + "/manifest-1-of-2.jsonl").c_str()); }, {}, {}, 1,
     {"missing manifest: manifest-1-of-2.jsonl", "missing: @/b.job", "missing: @/d.job",
      "failed: @/wide.job: mdtTemp2: Field 'c_col41' not found."},
     "5 jobs, 1 of 2 manifests: 2 ok, 1 failed, 2 missing, 0 duplicate, 0 unexpected, 0 conflict, 0 missing file, 0 mismatch\n"},
    {"a_job_in_two_manifests",
     [](const std::string& f) {
         // The front line of shard 0 is that of a.job. Once it stands in both manifests, the job
         // counts as duplicate and no longer as ok, which takes the summary from 4 ok to 3.
         const std::vector<std::string> first = lines(readBytes(f + "/manifest-0-of-2.jsonl"));
         writeBytes(f + "/manifest-1-of-2.jsonl", readBytes(f + "/manifest-1-of-2.jsonl") + first.front() + '\n');
     },
     {}, {}, 1,
     {"duplicate: @/a.job in manifest-0-of-2.jsonl manifest-1-of-2.jsonl",
      "failed: @/wide.job: mdtTemp2: Field 'c_col41' not found."},
     "5 jobs, 2 of 2 manifests: 3 ok, 1 failed, 0 missing, 1 duplicate, 0 unexpected, 0 conflict, 0 missing file, 0 mismatch\n"},
    {"a_job_not_in_the_list", [](const std::string&) {}, {"@/z.job"}, {}, 1,
     {"failed: @/wide.job: mdtTemp2: Field 'c_col41' not found.", "missing: @/z.job"},
     "6 jobs, 2 of 2 manifests: 4 ok, 1 failed, 1 missing, 0 duplicate, 0 unexpected, 0 conflict, 0 missing file, 0 mismatch\n"},
    {"manifests_of_two_runs",
     [](const std::string& f) { writeBytes(f + "/manifest-0-of-1.jsonl", readBytes(f + "/manifest-0-of-2.jsonl")); },
     {}, {}, 2, {"mailsheet-render: @/m holds the manifests of runs of 1 2 shards; give --shards N"}, nullptr},
    {"manifests_of_two_runs_told_which",
     [](const std::string& f) { writeBytes(f + "/manifest-0-of-1.jsonl", readBytes(f + "/manifest-0-of-2.jsonl")); },
     {}, {"--shards", "2"}, 1, {"failed: @/wide.job: mdtTemp2: Field 'c_col41' not found."},
     "5 jobs, 2 of 2 manifests: 4 ok, 1 failed, 0 missing, 0 duplicate, 0 unexpected, 0 conflict, 0 missing file, 0 mismatch\n"},
    {"a_pdf_deleted_and_one_overwritten",
     [](const std::string& f) {
         ::unlink((f + "/a.pdf").c_str());
         // With the size unchanged, the digest is what gives d.pdf away. Together with the deleted
         // a.pdf this leaves 2 of the 4 good jobs.
         writeBytes(f + "/d.pdf", std::string(readBytes(f + "/d.pdf").size(), 'x')); // the same size
     },
     {}, {}, 1,
     {"missing file: @/a.job", "mismatch: @/d.job", "failed: @/wide.job: mdtTemp2: Field 'c_col41' not found."},
     "5 jobs, 2 of 2 manifests: 2 ok, 1 failed, 0 missing, 0 duplicate, 0 unexpected, 0 conflict, 1 missing file, 1 mismatch\n"},
    {"a_line_with_a_size_no_run_writes",
     [](const std::string& f) {
         const std::string path = f + "/manifest-0-of-2.jsonl";
         std::string text = readBytes(path);
         // The first match is in the line of a.job, the first of shard 0. The search for the size
         // starts there, so the sizes in later lines are left alone.
         const std::size_t line = text.find("a.job");
         // Adds 8, the length of "bytes": with its quotes and colon, to reach the first digit. The
         // number is then replaced up to the next comma, so this needs another field after it. A
         // line with such a size counts as absent, and its job as missing.
         const std::size_t size = text.find("\"bytes\":", line) + 8;
         text.replace(size, text.find(',', size) - size, "-1");
         writeBytes(path, text);
     },
     {}, {}, 1, {"missing: @/a.job", "failed: @/wide.job: mdtTemp2: Field 'c_col41' not found."},
     "5 jobs, 2 of 2 manifests: 3 ok, 1 failed, 1 missing, 0 duplicate, 0 unexpected, 0 conflict, 0 missing file, 0 mismatch\n"},
    {"a_pdf_deleted_not_verified", [](const std::string& f) { ::unlink((f + "/a.pdf").c_str()); }, {},
     {"--no-verify"}, 1, {"failed: @/wide.job: mdtTemp2: Field 'c_col41' not found."},
     "5 jobs, 2 of 2 manifests: 4 ok, 1 failed, 0 missing, 0 duplicate, 0 unexpected, 0 conflict, files not verified\n"},
};

TEST_F(Batch, MergeReportsMissingDuplicateAndFailedJobs)
{
    // Written out of order on purpose: the manifests and reports follow the sorted list, while
    // jobs[1] is wide.job.
    const std::vector<std::string> jobs =
        writeJobs({{"d.job", 1}, {"wide.job", 0}, {"a.job", 1}, {"c.job", 1}, {"b.job", 1}});
    const std::string list = writeList("jobs.list", jobs);
    const std::string out = folder() + "out";
    // The exit codes are not checked, because shard 0 holds the failing job.
    for (const char* shard : {"0/2", "1/2"})
        renderBytes({"--jobs-from", list, "--shard", shard, "-o", out, "-q"});
    const auto resolved = [&](std::string text) {
        // Replaces each "@/" in turn from the start of the text. The loop ends because the folder
        // put in does not itself contain "@/".
        for (std::size_t at; (at = text.find("@/")) != std::string::npos;)
            text.replace(at, 2, folder());
        return text;
    };

    // Without the failing job in the list, and its line gone: all is well.
    const std::string m = folder() + "m";
    ASSERT_EQ(::mkdir(m.c_str(), 0777), 0);
    copyFolder(out, m);
    dropLinesWith(m + "/manifest-0-of-2.jsonl", "wide.job");
    std::vector<std::string> good = jobs;
    // Takes out wide.job, which is second in the order written.
    good.erase(good.begin() + 1);
    const RawRun clean = renderBytes(std::vector<std::string>{"--merge-manifests", m} + good);
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    EXPECT_EQ(clean.out, "4 jobs, 2 of 2 manifests: 4 ok, 0 failed, 0 missing, 0 duplicate, 0 unexpected, 0 conflict, 0 missing file, 0 mismatch\n");

    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(c.name);
        // Empties the copy before filling it again. Copying over it would not be enough: a case
        // may have added a manifest of another shard count, which would confuse the next merge.
        for (const std::string& name : namesIn(m))
            ::unlink((m + '/' + name).c_str());
        copyFolder(out, m);
        c.change(m);
        std::vector<std::string> args{"--merge-manifests", m, "--jobs-from", list};
        for (const std::string& job : c.extraJobs)
            args.push_back(resolved(job));
        args.insert(args.end(), c.options.begin(), c.options.end());

        const RawRun run = renderBytes(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        std::vector<std::string> reported;
        for (const std::string& line : c.reported)
            reported.push_back(resolved(line));
        // Compares all of standard error, in order: a missing manifest first, then the jobs in
        // sorted order whatever is wrong with them, such as a, d and wide.
        EXPECT_EQ(lines(run.err), reported);
        if (c.summary) {
            EXPECT_EQ(run.out, c.summary);
        }
    }
    // Unexpected: a job the manifests hold that the list lacks.
    const RawRun shorter = renderBytes(std::vector<std::string>{"--merge-manifests", out} + good);
    // Uses the original folder, which the cases did not touch. The job outside the list is
    // reported as unexpected and not as failed, although its line holds a failure.
    EXPECT_EQ(shorter.exitCode, 1);
    EXPECT_EQ(lines(shorter.err), std::vector<std::string>{"unexpected: " + jobs[1] + " in manifest-0-of-2.jsonl"});
}

// Two runs of one shard at once with other settings (the first paused while
// the second runs to its end): the PDFs left are a mix of both, and merge
// says so for every job, whichever run finished last. A later whole run
// settles it.
TEST_F(Batch, RunsOfOneShardWithOtherSettingsAtOnceAreAConflict)
{
    const std::vector<std::string> jobs =
        writeJobs({{"a.job", 1}, {"b.job", 1}, {"c.job", 1}, {"d.job", 1}, {"e.job", 1}, {"f.job", 1}});
    const std::string list = writeList("jobs.list", jobs);
    const std::string out = folder() + "out";
    const std::string manifestPath = out + "/manifest-0-of-1.jsonl";
    const std::vector<std::string> merge{"--merge-manifests", out, "--jobs-from", list};

    // The first run is paused after its first job while the second runs to
    // its end, then goes on.
    bool secondRan = false;
    // One worker, so that jobs are still waiting when the run is paused; with several, the short
    // list could be finished by then.
    const RawRun first = renderBytes({"--jobs-from", list, "-o", out, "-q", "-j", "1"}, {}, {}, [&](pid_t pid) {
        // The watch function is called again and again. It waits until the manifest has content,
        // and the flag keeps it from starting a second run twice.
        if (secondRan || readBytes(manifestPath).empty())
            return;
        // Set before the assertions, since a failed ASSERT leaves just this function: the next
        // call then returns at once.
        secondRan = true;
        // SIGSTOP cannot be caught or ignored, so the first run stands still while the other goes
        // through all jobs.
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        const RawRun second = renderBytes({"--jobs-from", list, "-o", out, "-q", "--pdfa"});
        // An EXPECT and not an ASSERT: the SIGCONT below must still be sent if the second run
        // fails, or the first would stay stopped and the test would wait for it.
        EXPECT_EQ(second.exitCode, 0) << second.err;
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
    });
    EXPECT_EQ(first.exitCode, 0) << first.err;
    ASSERT_TRUE(secondRan) << "the first run finished before its manifest had a line";

    const RawRun mixed = renderBytes(merge);
    EXPECT_EQ(mixed.exitCode, 1);
    std::vector<std::string> conflicts;
    // All six jobs are expected, also the one finished before the pause, because both runs
    // rendered each of them with different options.
    for (const std::string& job : jobs)
        conflicts.push_back("conflict: " + job + " (rendered with other settings too)");
    EXPECT_EQ(lines(mixed.err), conflicts);
    EXPECT_EQ(mixed.out, "6 jobs, 1 of 1 manifests: 0 ok, 0 failed, 0 missing, 0 duplicate, 0 unexpected, "
                         "6 conflict, 0 missing file, 0 mismatch\n");

    // Uses the options of the second run. Whatever it keeps or renders again, the manifest it
    // leaves must hold no trace of the other settings, which the merge after it checks.
    const RawRun again = renderBytes({"--jobs-from", list, "-o", out, "-q", "--pdfa", "--skip-existing"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    const RawRun settled = renderBytes(merge);
    EXPECT_EQ(settled.exitCode, 0) << settled.err;
    EXPECT_EQ(settled.err, "");
}

// A manifest is never followed elsewhere or waited on: a symbolic link, a
// FIFO or a folder in its place is refused by every reader and writer,
// naming it, and what a link points to is left as it was.
TEST_F(Batch, ManifestThatIsNotARegularFileIsRefused)
{
    const std::vector<std::string> jobs = writeJobs({{"a.job", 1}});
    const std::string out = folder() + "out";
    const std::string manifestPath = out + "/manifest-0-of-1.jsonl";
    // Lies outside the output folder, so clearing that folder between rounds does not remove it.
    const std::string elsewhere = folder() + "elsewhere.jsonl";
    // Each function returns 0 on success, as the system calls do, and needs the output folder to
    // exist. Opening a FIFO the plain way would block until another process opens its other end,
    // so a reader that did so would hang here.
    const std::pair<const char*, std::function<int()>> impostors[] = {
        {"symbolic link", [&] { return ::symlink(elsewhere.c_str(), manifestPath.c_str()); }},
        {"FIFO", [&] { return ::mkfifo(manifestPath.c_str(), 0666); }},
        {"folder", [&] { return ::mkdir(manifestPath.c_str(), 0777); }},
    };
    // Two runs that write a manifest, the second of which also reads the old one, and a merge that
    // just reads.
    const std::vector<std::vector<std::string>> runs{
        {"--manifest", "-o", out, jobs[0]},
        {"--skip-existing", "-o", out, jobs[0]},
        {"--merge-manifests", out, jobs[0]},
    };
    for (const auto& [what, make] : impostors) {
        for (const std::vector<std::string>& args : runs) {
            SCOPED_TRACE(std::string(what) + ": " + args[0]);
            writeBytes(elsewhere, "untouched\n");
            // Fails if the folder is still there, so each round depends on the removal at the end
            // of the one before.
            ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
            ASSERT_EQ(make(), 0);
            const RawRun run = renderBytes(args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("Cannot use manifest " + manifestPath + ": it is not a regular file"),
                      std::string::npos)
                << run.err;
            // Would differ if a run had written through the symbolic link. For the FIFO and the
            // folder it holds trivially.
            EXPECT_EQ(readBytes(elsewhere), "untouched\n");
            // rm removes a symbolic link itself and not what it points to, and it clears a FIFO or
            // a folder just as well.
            ASSERT_EQ(runBytes({"/bin/rm", "-rf", out}).exitCode, 0);
        }
    }
}

} // namespace
} // namespace mailsheet
