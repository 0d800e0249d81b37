// mailsheet-render: renders statements to PDF (or PNG pages) without
// printing, for archives, e-mail delivery and checking jobs. Never deletes a
// job file.

#include "boxes/TMeasuringForm.h"
#include "boxes/TMemo.h"
#include "jobfile/JobLines.h"
#include "launcher/JobHandOver.h"
#include "paint/PngOutput.h"
#include "pdf/AtomicFile.h"
#include "pdf/PdfWriter.h"
#include "render/ProgressBar.h"
#include "render/WorkerPool.h"
#include "report/StatementSettings.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace mailsheet;

constexpr const char* kUsage =
    "usage: mailsheet-render [--separator C] [--qualifier C] [--picture FILE.bmp]\n"
    "                        [--pdfa] [--png [--dpi N]] [--data] [-j N] [-q] [-o OUT] JOB...\n"
    "\n"
    "Renders each statement job to a PDF. With one job, OUT is the PDF file\n"
    "(default: the job's path with .pdf); with several, OUT is a folder.\n"
    "A job whose output would replace a job file or the picture, or that an\n"
    "earlier job on the command line writes, fails; the others are rendered.\n"
    "\n"
    "  --separator C   field separator byte (default \",\")\n"
    "  --qualifier C   text qualifier byte (default '\"'); \"\" for none\n"
    "  --picture FILE  bitmap for the page footer (default: none)\n"
    "  --pdfa          write PDF/A-1b, for archives\n"
    "  --png           write PNG page images OUT-1.png, OUT-2.png, ... instead\n"
    "  --dpi N         resolution of PNG pages (default 150)\n"
    "  --data          print the header values and both tables of each job\n"
    "  -j N            render N jobs at a time (default: the number of cores)\n"
    "  -q              quiet: no progress bar, no list of the files written\n"
    "  -o OUT          output file or folder\n"
    "  -h, --help      show this text\n"
    "\n"
    "Exit status: 0 when every job was rendered, 1 when any failed, 2 for a\n"
    "usage error. Settings: mailsheet.ini beside the program ([Statement]).\n";

struct Options {
    std::string separator = ",";
    std::string qualifier = "\"";
    std::optional<std::string> picture;
    std::string out;
    bool png = false;
    bool pdfa = false;
    bool data = false;
    bool quiet = false;
    int dpi = 150;
    int workers = 0; // 0: one per core
    std::vector<std::string> jobs;
};

struct UsageError {
    std::string message;
};

std::string oneByte(const std::string& value, const char* option, bool emptyAllowed)
{
    if (value.size() > 1 || (value.empty() && !emptyAllowed))
        throw UsageError{std::string(option) + " takes one character"};
    return value;
}

int wholeNumber(const std::string& value, const char* what, int low, int high)
{
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < low || n > high)
        throw UsageError{std::string(what) + " takes a whole number from " + std::to_string(low) + " to "
                         + std::to_string(high)};
    return int(n);
}

// Arguments are bytes: job paths are used exactly as given.
Options parse(int argc, char** argv, bool& help)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError{a + " needs a value"};
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            help = true;
        } else if (a == "--separator") {
            o.separator = oneByte(value(), "--separator", false);
        } else if (a == "--qualifier") {
            o.qualifier = oneByte(value(), "--qualifier", true);
        } else if (a == "--picture") {
            o.picture = value();
        } else if (a == "-o") {
            o.out = value();
        } else if (a == "--png") {
            o.png = true;
        } else if (a == "--pdfa") {
            o.pdfa = true;
        } else if (a == "--data") {
            o.data = true;
        } else if (a == "-q") {
            o.quiet = true;
        } else if (a == "-j") {
            o.workers = wholeNumber(value(), "-j", 1, 256);
        } else if (a == "--dpi") {
            o.dpi = wholeNumber(value(), "--dpi", 10, 2400);
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option " + a};
        } else {
            o.jobs.push_back(a);
        }
    }
    if (!help && o.jobs.empty())
        throw UsageError{"no job file given"};
    return o;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The job's file name without its last extension.
std::string stem(const std::string& path)
{
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// Where a job's PDF goes, or the base of its PNG pages.
std::string outputPath(const Options& o, const std::string& job)
{
    const std::string name = stem(job) + (o.png ? "" : ".pdf");
    if (o.jobs.size() > 1) {
        if (o.out.empty())
            return folderOf(job) + name;
        return o.out + (o.out.back() == '/' ? "" : "/") + name;
    }
    return o.out.empty() ? folderOf(job) + name : o.out;
}

std::string pngPagePath(const std::string& base, int pageNumber)
{
    return base + '-' + std::to_string(pageNumber) + ".png";
}

// Creates a folder and the folders above it, the path as bytes.
bool makeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Which file a path names: device and inode when it exists; else the folder's
// device and inode with the name; else the path itself. Two paths with the
// same identity write the same file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;

    auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return {st.st_dev, st.st_ino, {}};
    const std::string folder = folderOf(path);
    const std::string name = path.substr(folder.size());
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {st.st_dev, st.st_ino, name};
    return {0, 0, path};
}

// What must never be written over: every job file and the picture.
std::set<FileIdentity> inputsOf(const Options& o)
{
    std::set<FileIdentity> inputs;
    for (const std::string& job : o.jobs)
        inputs.insert(identityOf(cp936::trimmed(job)));
    if (o.picture)
        inputs.insert(identityOf(*o.picture));
    return inputs;
}

// A job whose output an earlier job on the command line already writes is
// refused, whatever order the workers finish in; nothing for the others.
std::vector<std::optional<std::string>> refusedForSharedOutput(const Options& o)
{
    std::vector<std::optional<std::string>> refused(o.jobs.size());
    if (o.data)
        return refused;
    std::map<FileIdentity, std::size_t> firstWriter;
    for (std::size_t i = 0; i < o.jobs.size(); ++i) {
        const std::string target = outputPath(o, o.jobs[i]);
        const auto [earlier, isNew] = firstWriter.emplace(identityOf(target), i);
        if (!isNew)
            refused[i] = "Output " + target + " is also the output of " + o.jobs[earlier->second];
    }
    return refused;
}

void printData(const TfrmBillPrintJJJYDZD& form)
{
    const auto out = [](const std::string& bytes) { return cp936::toUnicode(bytes).toStdString(); };
    for (const char* name : {"qrlblReceiver", "qrlblAddress", "qrlblZipCode", "qrlblCustNameEx", "qrlblFundAcco1",
                             "qrlblBillTitle", "qrlblBillDate"}) {
        const auto* label = dynamic_cast<const TQRLabel*>(form.findElement(name));
        std::cout << "  " << name << ": " << out(label->caption) << '\n';
    }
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

// What a worker keeps between jobs: the measuring boxes (the fitting
// handlers reach them through frmMailsheet; no launcher job runs here), and
// what the batch decided before the workers started: the settings, the files
// never to write over, the jobs refused.
struct Renderer {
    std::unique_ptr<QCoreApplication> app;
    TMeasuringForm boxes;
    StatementSettings settings;
    std::set<FileIdentity> inputs;
    std::vector<std::optional<std::string>> refused;

    void setUp(int& argc, char** argv)
    {
        // Rendering needs no window system: the core application serves.
        app = std::make_unique<QCoreApplication>(argc, argv);
        frmMailsheet = &boxes;
    }

    void refuseInputs(const std::vector<std::string>& targets) const
    {
        for (const std::string& target : targets)
            if (inputs.count(identityOf(target)))
                throw Error("Output " + target + " would overwrite an input file");
    }

    // What was written, one path a line.
    std::string render(const Options& o, std::size_t index) const
    {
        if (refused[index])
            throw Error(*refused[index]);
        const std::string& job = o.jobs[index];
        JobLines lines;
        lines.loadFromFile(cp936::trimmed(job));
        TfrmBillPrintJJJYDZD form(settings);
        handOverJob(form, lines, o.separator, o.qualifier);
        if (o.picture) {
            struct stat st {};
            if (::stat(o.picture->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                throw Error("Cannot open file " + *o.picture);
            loadStatementPicture(form, *o.picture);
        }
        if (o.data) {
            bool print = true;
            form.QuickRepBeforePrint(form, print);
            std::cout << job << '\n';
            printData(form);
            return {};
        }
        const std::string target = outputPath(o, job);
        if (!o.png) {
            refuseInputs({target});
            pdf::Options pdfOptions;
            pdfOptions.pdfa = o.pdfa;
            pdf::writeFile(form.prepare(), target, pdfOptions);
            return target + '\n';
        }
        const page::Document document = form.prepare();
        std::vector<std::string> pages;
        for (std::size_t n = 1; n <= document.pages.size(); ++n)
            pages.push_back(pngPagePath(target, int(n)));
        // Every page is checked before the first is written: no job leaves
        // some of its pages behind.
        refuseInputs(pages);
        std::string written;
        for (std::size_t n = 0; n < pages.size(); ++n) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!renderPage(document.pages[n], document.paper, o.dpi).save(&buffer, "PNG"))
                throw Error("Cannot write file " + pages[n]);
            pdf::writeFileAtomically(pages[n], std::string_view(png.constData(), std::size_t(png.size())));
            written += pages[n] + '\n';
        }
        return written;
    }
};

// The folder of this program (links resolved), where mailsheet.ini is.
QString programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return QStringLiteral(".");
    return QFile::decodeName(folderOf(std::string(path, std::size_t(n))).c_str());
}

// Fonts are found and loaded once, before the workers start, so every worker
// shares them instead of asking fontconfig again.
void loadFonts()
{
    loadStatementFonts(TfrmBillPrintJJJYDZD(StatementSettings::defaults()));
    const TFont box = TMemo::font();
    fonts::Font::get(box.families, box.pointSize, box.bold, fonts::Metrics::Linear);
}

int workerCount(const Options& o)
{
    // Table dumps go to standard output in job order: one at a time.
    if (o.data)
        return 1;
    if (o.workers > 0)
        return o.workers;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? int(cores) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Every job allocates and frees the same few hundred kilobytes: keep them
    // in the heap rather than mapping and returning them to the system each time.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);

    Options options;
    bool help = false;
    try {
        options = parse(argc, argv, help);
    } catch (const UsageError& e) {
        std::cerr << "mailsheet-render: " << e.message << "\n\n" << kUsage;
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    if (options.jobs.size() > 1 && !options.out.empty() && !options.data && !makeFolders(options.out)) {
        std::cerr << "mailsheet-render: cannot create folder " << options.out << '\n';
        return 1;
    }

    try {
        loadFonts();
    } catch (const std::exception& e) {
        std::cerr << "mailsheet-render: " << errorBoxText(e.what()) << std::endl;
        return 1;
    }
    Renderer renderer;
    // Decided once, before the workers start: each would warn about the
    // settings again, and which of two jobs gets an output must not depend on
    // which worker comes first.
    renderer.settings = StatementSettings::fromIniFile(StatementSettings::iniPathBeside(programFolder()));
    renderer.inputs = inputsOf(options);
    renderer.refused = refusedForSharedOutput(options);
    // One written file per folder, to bring each folder's files to the disk
    // once when the batch is done.
    std::map<std::string, std::string> writtenFolders;
    // Qt keeps a reference to argc for the application's life.
    int appArgc = 1;
    int status = 0;
    render::ProgressBar progress(options.jobs.size(), !options.quiet && options.jobs.size() > 1);
    render::runJobs(
        options.jobs.size(), workerCount(options), [&] { renderer.setUp(appArgc, argv); },
        [&](std::size_t i) -> render::JobOutcome {
            try {
                return {true, renderer.render(options, i)};
            } catch (const std::exception& e) {
                return {false, errorBoxText(e.what())};
            }
        },
        [&](std::size_t i, const render::JobOutcome& outcome) {
            progress.clearLine();
            if (!outcome.ok) {
                std::cerr << options.jobs[i] << ": " << outcome.text << std::endl;
                status = 1;
            } else {
                const std::string first = outcome.text.substr(0, outcome.text.find('\n'));
                if (!first.empty())
                    writtenFolders.emplace(folderOf(first), first);
                if (!options.quiet)
                    std::cout << outcome.text << std::flush;
            }
            progress.advance();
        });
    for (const auto& [folder, written] : writtenFolders) {
        try {
            pdf::flush(written);
        } catch (const std::exception& e) {
            std::cerr << "mailsheet-render: " << errorBoxText(e.what()) << std::endl;
            status = 1;
        }
    }
    return status;
}
