// mailsheet-render: renders statements to PDF (or PNG pages) without
// printing, for archives, e-mail delivery and checking jobs. Never deletes a
// job file. Large batches split over machines by shards, each keeping a
// manifest of what it rendered.

#include "boxes/TMeasuringForm.h"
#include "boxes/TMemo.h"
#include "files/ReadAll.h"
#include "files/SpoolFile.h"
#include "files/WriteAll.h"
#include "jobfile/JobLines.h"
#include "paint/PngOutput.h"
#include "pdf/PdfWriter.h"
#include "render/BitmapFile.h"
#include "render/CommandLine.h"
#include "render/JobHandOver.h"
#include "render/JobList.h"
#include "render/Manifest.h"
#include "render/MergeManifests.h"
#include "render/Paths.h"
#include "render/Plan.h"
#include "render/ProgressBar.h"
#include "render/Sha256.h"
#include "render/WorkerPool.h"
#include "report/StatementSettings.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace mailsheet;
using namespace mailsheet::render;

// A path of bytes for Qt's file functions, which take Unicode: the bytes
// decoded when they come back the same, else the file opened and named
// through /proc (the descriptor stays open for the program's life).
QString qtPath(const std::string& bytes)
{
    const QString decoded = QFile::decodeName(QByteArray::fromStdString(bytes));
    if (QFile::encodeName(decoded).toStdString() == bytes)
        return decoded;
    const int fd = ::open(bytes.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? decoded : QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// The folder of this program (links resolved), as bytes, ending in "/".
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n <= 0 ? std::string("./") : folderOf(std::string(path, std::size_t(n)));
}

void printData(const TfrmBillPrintJJJYDZD& form)
{
    const auto out = [](const std::string& bytes) { return cp936::toUnicode(bytes).toStdString(); };
    // The form's own labels, as it fills them: no look-up that could miss.
    for (const TQRLabel* label : {form.qrlblReceiver, form.qrlblAddress, form.qrlblZipCode, form.qrlblCustNameEx,
                                  form.qrlblFundAcco1, form.qrlblBillTitle, form.qrlblBillDate})
        std::cout << "  " << label->name << ": " << out(label->caption) << '\n';
    for (const TRxMemoryData* table : {form.balanceTable(), form.tradeTable()}) {
        std::cout << "  " << table->name() << " (" << table->recordCount() << " rows)\n";
        for (int row = 0; row < table->recordCount(); ++row) {
            std::cout << "    " << row + 1 << ':';
            for (int col = 0; col < static_cast<int>(table->fieldDefs().size()); ++col)
                if (!table->value(row, col).empty())
                    std::cout << ' ' << table->fieldDefs()[col].name << '=' << out(table->value(row, col));
            std::cout << '\n';
        }
    }
}

// The footer picture, read once for the whole batch. A picture that cannot be
// used fails every job with its message, as it would fail a printed job.
struct Picture {
    std::optional<std::string> path; // the file read, when there is one
    QImage image;
    std::optional<std::string> error;
    std::string digest; // of the file's bytes

    static Picture load(const Options& o, const StatementSettings& settings, const std::string& program)
    {
        Picture picture;
        if (o.noPicture)
            return picture;
        if (o.picture) {
            picture.path = o.picture;
            if (!isRegularFile(*o.picture)) {
                picture.error = "Cannot open file " + *o.picture;
                return picture;
            }
        } else {
            // As mailsheet finds it, without creating the folder: an
            // archive copy may run from a folder it cannot write.
            const QString folder = settings.pictureFolder.isEmpty()
                                       ? qtPath(program + "pic")
                                       : QDir(qtPath(program)).filePath(settings.pictureFolder);
            picture.path = statementPicturePath(folder);
        }
        try {
            picture.image = readBitmapFile(*picture.path);
            if (!picture.image.isNull())
                picture.digest = fileSha256(*picture.path).value_or(std::string());
        } catch (const std::exception& e) {
            picture.error = e.what();
        }
        return picture;
    }

    bool used() const { return !image.isNull() || error; }
};

// SHA-256 of what shapes a job's PDF besides the job: the program, the
// options, the picture and the settings. A manifest entry made with other
// values does not let --skip-existing keep a PDF.
std::string renderOptionsDigest(const Options& o, const Picture& picture, const StatementSettings& settings)
{
    std::string text = "mailsheet-render " MAILSHEET_VERSION "\n";
    text += "separator=" + o.separator + "\nqualifier=" + o.qualifier + "\npdfa=" + (o.pdfa ? "1" : "0");
    text += "\npicture=" + picture.digest + "\nweb=" + settings.firmWebAddress + "\nphone=" + settings.servicePhone;
    text += "\nfirm=" + settings.firmName.toStdString() + '\n';
    return sha256Hex(text);
}

// At most the store's capacity and one byte more: enough to refuse a larger job.
std::string readStandardInput()
{
    std::optional<std::string> bytes = files::readAll(STDIN_FILENO, JobLines::kCapacity + 1);
    if (!bytes)
        throw Error("Cannot open file -");
    return std::move(*bytes);
}

void writeStandardOutput(std::string_view bytes)
{
    if (!files::writeAll(STDOUT_FILENO, bytes))
        throw Error("Cannot write to standard output");
}

struct PdfWritten {
    std::uint64_t bytes = 0;
    std::string sha256; // when asked for
    int pages = 0;
};

// Counts a PDF's bytes as it is written and, when asked, takes its SHA-256
// on the way; passes them on to `to` when given.
class CountingOutput : public files::Output {
public:
    CountingOutput(files::Output* to, bool digest) : to_(to), digest_(digest) {}

    void write(std::string_view bytes) override
    {
        if (to_)
            to_->write(bytes);
        bytes_ += bytes.size();
        if (digest_)
            hash_.add(bytes);
    }

    PdfWritten written(int pages)
    {
        return {bytes_, digest_ ? hash_.hex() : std::string(), pages};
    }

private:
    files::Output* to_;
    bool digest_;
    std::uint64_t bytes_ = 0;
    render::Sha256 hash_;
};

// The one place a job's PDF is made and written, each page as the report run
// finishes it: a file appears whole or not at all; "-" is standard output,
// which gets the PDF only once it is whole.
PdfWritten writePdf(TQuickRep& report, const std::string& target, const pdf::Options& options, bool digest)
{
    if (target == "-") {
        files::SpoolFile spool;
        CountingOutput out(&spool, digest);
        pdf::PageWriter writer(&out, options);
        report.prepare(writer);
        spool.readBack([](std::string_view piece) {
            writeStandardOutput(piece);
            return true;
        });
        return out.written(writer.pageCount());
    }
    CountingOutput counted(nullptr, digest);
    const int pages = pdf::writeFile(target, options, [&report](PageStream& out) { report.prepare(out); }, &counted);
    return counted.written(pages);
}

// What a worker keeps between jobs: the measuring boxes (the fitting
// handlers reach them through frmMailsheet; no launcher job runs here), and
// what the batch decided before the workers started: the plan, the settings,
// the picture, the files never to write over, the jobs refused and what
// earlier runs recorded.
struct Renderer {
    std::unique_ptr<QCoreApplication> app;
    TMeasuringForm boxes;
    const Options* options = nullptr;
    Plan plan;
    StatementSettings settings;
    Picture picture;
    std::string optionsDigest;
    std::string runId; // in each manifest line: tells this run's lines from another's
    std::set<FileIdentity> inputs;
    std::vector<std::optional<std::string>> refused; // by position in the list
    std::unordered_map<std::string, std::vector<ManifestEntry>> earlier; // ok entries, by job
    mutable std::optional<std::string> standardInput; // job "-", once read

    // Job "-": read once, both to know it by its bytes and to render it.
    const std::string& standardInputJob() const
    {
        if (!standardInput)
            standardInput = readStandardInput();
        return *standardInput;
    }

    std::string jobSha256(const std::string& job) const
    {
        if (job == "-")
            return sha256Hex(standardInputJob());
        return fileSha256(cp936::trimmed(job)).value_or(std::string());
    }

    void setUp(int& argc, char** argv)
    {
        // Rendering needs no window system: the core application serves.
        app = std::make_unique<QCoreApplication>(argc, argv);
        frmMailsheet = &boxes;
    }

    // What must never be written over: every job file and the picture.
    void findInputs()
    {
        for (const std::string& job : plan.list)
            inputs.insert(identityOf(cp936::trimmed(job)));
        if (picture.used())
            inputs.insert(identityOf(*picture.path));
    }

    // The ok entries of every manifest in OUT, whatever its shard count: a
    // list that grew moves jobs to other shards.
    void readEarlierRuns()
    {
        for (const ManifestFile& file : manifestsIn(options->out))
            for (auto& [job, entry] : readManifest(file.path))
                if (entry.ok())
                    earlier[job].push_back(std::move(entry));
    }

    void refuseInputs(const std::vector<std::string>& targets) const
    {
        for (const std::string& target : targets)
            if (target != "-" && inputs.count(identityOf(target)))
                throw Error("Output " + target + " would overwrite an input file");
    }

    // An earlier run's entry that still describes the PDF in place: the same
    // job bytes and options, and the file's SHA-256 unchanged.
    std::optional<ManifestEntry> stillInPlace(const std::string& job, const std::string& target,
                                              const std::string& jobDigest) const
    {
        const auto found = earlier.find(job);
        if (found == earlier.end())
            return std::nullopt;
        std::optional<std::string> fileDigest;
        std::uint64_t size = 0;
        for (const ManifestEntry& entry : found->second) {
            if (fileNameOf(entry.output) != fileNameOf(target) || entry.optionsSha256 != optionsDigest
                || entry.jobSha256 != jobDigest)
                continue;
            if (!fileDigest && !(fileDigest = fileSha256(target, &size)))
                return std::nullopt;
            if (*fileDigest == entry.sha256 && size == entry.bytes)
                return entry;
        }
        return std::nullopt;
    }

    // The job read into lines and handed over to the form with its
    // separator and qualifier, the picture put in the footer. The form reads
    // the lines where they are: they must outlive it.
    void prepare(TfrmBillPrintJJJYDZD& form, JobLines& lines, const std::string& job) const
    {
        if (job == "-")
            lines.setText(standardInputJob());
        else
            lines.loadFromFile(cp936::trimmed(job));
        handOverJob(form, lines, options->separator, options->qualifier);
        if (picture.error)
            throw Error(*picture.error);
        form.QRImage2->picture = picture.image;
    }

    // A manifest run with --skip-existing: the entry of an earlier run whose
    // PDF is still in place. Fills in the job's SHA-256 either way.
    std::optional<ManifestEntry> keptFromEarlierRun(const std::string& job, ManifestEntry& entry) const
    {
        entry.jobSha256 = jobSha256(job);
        if (!options->skipExisting || entry.jobSha256.empty())
            return std::nullopt;
        std::optional<ManifestEntry> kept = stillInPlace(job, entry.output, entry.jobSha256);
        if (kept) {
            kept->output = entry.output;
            kept->runId = runId;
            kept->skipped = true;
        }
        return kept;
    }

    std::string writePdfOf(TQuickRep& report, const std::string& target, ManifestEntry& entry) const
    {
        refuseInputs({target});
        pdf::Options pdfOptions;
        pdfOptions.pdfa = options->pdfa;
        const PdfWritten written = writePdf(report, target, pdfOptions, plan.manifest);
        entry.pages = written.pages;
        entry.bytes = written.bytes;
        entry.sha256 = written.sha256;
        return target == "-" ? std::string() : target + '\n';
    }

    std::string writePngPagesOf(const page::Document& document, const std::string& target) const
    {
        const std::vector<std::string> pages = pngPagePaths(target, document.pages.size());
        // Every page is checked before the first is written: no job leaves
        // some of its pages behind.
        refuseInputs(pages);
        mailsheet::writePngPages(document, pages, options->dpi);
        std::string written;
        for (const std::string& page : pages)
            written += page + '\n';
        return written;
    }

    // Renders the k-th job of the plan; what was written, one path a line.
    std::string render(std::size_t k, ManifestEntry& entry) const
    {
        if (refused[plan.positions[k]])
            throw Error(*refused[plan.positions[k]]);
        const std::string& job = plan.job(k);
        if (plan.manifest)
            if (std::optional<ManifestEntry> kept = keptFromEarlierRun(job, entry)) {
                entry = *kept;
                return {};
            }
        JobLines lines;
        TfrmBillPrintJJJYDZD form(settings);
        prepare(form, lines, job);
        if (options->data) {
            bool print = true;
            form.QuickRepBeforePrint(form, print);
            std::cout << job << '\n';
            printData(form);
            return {};
        }
        if (!options->png)
            return writePdfOf(form, entry.output, entry);
        return writePngPagesOf(form.prepare(), entry.output);
    }

    ManifestEntry entryFor(std::size_t k) const
    {
        ManifestEntry entry;
        entry.job = plan.job(k);
        entry.output = outputPath(*options, plan, entry.job);
        entry.optionsSha256 = optionsDigest;
        entry.runId = runId;
        return entry;
    }

    JobOutcome run(std::size_t k) const
    {
        const auto start = std::chrono::steady_clock::now();
        ManifestEntry entry = entryFor(k);
        JobOutcome outcome{true, {}, {}};
        try {
            outcome.text = render(k, entry);
        } catch (const std::exception& e) {
            outcome = {false, errorBoxText(e.what()), {}};
            entry.status = outcome.text;
        }
        entry.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (plan.manifest)
            outcome.record = toJsonLine(entry);
        return outcome;
    }
};

// Fonts are found and loaded once, before the workers start, so every worker
// shares them instead of asking fontconfig again.
void loadFonts()
{
    loadStatementFonts(TfrmBillPrintJJJYDZD(StatementSettings::defaults()));
    const TFont box = TMemo::font();
    fonts::Font::get(box.families, box.pointSize, box.bold, fonts::Metrics::Linear);
}

int workerCount(const Options& o, const Plan& plan)
{
    // Table dumps go to standard output in job order, and a job from
    // standard input is read here: one at a time.
    if (o.data || plan.list == std::vector<std::string>{"-"})
        return 1;
    if (o.workers > 0)
        return o.workers;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? int(cores) : 1;
}

// The jobs of the command line and of the lists, in that order.
std::vector<std::string> allJobs(const Options& o)
{
    std::vector<std::string> jobs = o.jobs;
    for (const std::string& list : o.jobLists) {
        std::vector<std::string> listed = readJobList(list);
        jobs.insert(jobs.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return jobs;
}

StatementSettings loadSettings(const Options& o, const std::string& program)
{
    if (!o.config)
        return StatementSettings::fromIniFile(StatementSettings::findIniFile(qtPath(program)));
    if (!isRegularFile(*o.config) || ::access(o.config->c_str(), R_OK) != 0)
        throw Error("Cannot open file " + *o.config);
    return StatementSettings::fromIniFile(qtPath(*o.config));
}

int usageError(const std::string& message)
{
    std::cerr << "mailsheet-render: " << message << "\n\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<std::string> jobs;
    try {
        options = parseCommandLine(argc, argv);
        if (options.help) {
            std::cout << kUsage;
            return 0;
        }
        if (options.version) {
            std::cout << "mailsheet-render " MAILSHEET_VERSION "\n";
            return 0;
        }
        jobs = allJobs(options);
        if (options.mergeFolder)
            return mergeManifests(*options.mergeFolder, sortedUnique(jobs), options.shards, options.verify, std::cout,
                                  std::cerr);
    } catch (const UsageError& e) {
        return usageError(e.message);
    } catch (const std::exception& e) {
        std::cerr << "mailsheet-render: " << errorBoxText(e.what()) << std::endl;
        return 1;
    }

    Renderer renderer;
    renderer.options = &options;
    try {
        std::optional<Shard> shard = options.shard;
        // A job from standard input is one job, never a part of a list.
        if (!shard && options.jobs != std::vector<std::string>{"-"})
            shard = shardFromEnvironment([](const char* name) { return std::getenv(name); }, options.shards);
        renderer.plan = makePlan(options, std::move(jobs), shard);
    } catch (const UsageError& e) {
        return usageError(e.message);
    }
    const Plan& plan = renderer.plan;
    if (plan.outIsFolder && !options.out.empty() && !options.data && !makeFolders(options.out)) {
        std::cerr << "mailsheet-render: cannot create folder " << options.out << '\n';
        return 1;
    }

    const std::string program = programFolder();
    try {
        loadFonts();
        // Decided once, before the workers start: each would warn about the
        // settings again, and which of two jobs gets an output must not
        // depend on which worker comes first.
        renderer.settings = loadSettings(options, program);
    } catch (const std::exception& e) {
        std::cerr << "mailsheet-render: " << errorBoxText(e.what()) << std::endl;
        return 1;
    }
    renderer.picture = Picture::load(options, renderer.settings, program);
    renderer.optionsDigest = renderOptionsDigest(options, renderer.picture, renderer.settings);
    renderer.findInputs();
    renderer.refused = refusedForSharedOutput(options, plan);

    std::unique_ptr<ManifestLog> manifest;
    std::vector<std::string> records(plan.size());
    if (plan.manifest) {
        try {
            if (options.skipExisting)
                renderer.readEarlierRuns();
            renderer.runId = newRunId();
            manifest = std::make_unique<ManifestLog>(options.out + (options.out.back() == '/' ? "" : "/")
                                                         + manifestName(*plan.shard),
                                                     renderer.runId);
        } catch (const std::exception& e) {
            std::cerr << "mailsheet-render: " << errorBoxText(e.what()) << std::endl;
            return 1;
        }
    }

    // One written file per folder, to bring each folder's files to the disk
    // once when the batch is done.
    std::map<std::string, std::string> writtenFolders;
    // Qt keeps a reference to argc for the application's life.
    int appArgc = 1;
    int status = 0;
    const auto fail = [&](const std::string& message) {
        std::cerr << "mailsheet-render: " << errorBoxText(message) << std::endl;
        status = 1;
    };
    render::ProgressBar progress(plan.size(), !options.quiet && plan.size() > 1);
    render::runJobs(
        plan.size(), workerCount(options, plan), [&] { renderer.setUp(appArgc, argv); },
        [&](std::size_t k) { return renderer.run(k); },
        [&](std::size_t k, const render::JobOutcome& outcome) {
            progress.clearLine();
            if (!outcome.ok) {
                std::cerr << plan.job(k) << ": " << outcome.text << std::endl;
                status = 1;
            } else {
                const std::string first = outcome.text.substr(0, outcome.text.find('\n'));
                if (!first.empty())
                    writtenFolders.emplace(folderOf(first), first);
                if (!options.quiet)
                    std::cout << outcome.text << std::flush;
            }
            if (manifest) {
                records[k] = outcome.record;
                if (records[k].empty()) { // the worker died with the job
                    ManifestEntry entry = renderer.entryFor(k);
                    entry.status = outcome.text;
                    records[k] = toJsonLine(entry);
                }
                try {
                    manifest->append(records[k]);
                } catch (const std::exception& e) {
                    fail(e.what());
                    manifest.reset();
                }
            }
            progress.advance();
        });
    for (const auto& [folder, written] : writtenFolders) {
        try {
            pdf::flush(written);
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    if (manifest) {
        try {
            manifest->finish(records);
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    return status;
}
