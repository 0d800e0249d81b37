#include "render/JobRenderer.h"

#include "boxes/TMemo.h"
#include "engine/PageStream.h"
#include "files/ReadAll.h"
#include "jobfile/JobLines.h"
#include "paint/PngOutput.h"
#include "render/DataDump.h"
#include "render/JobHandOver.h"
#include "render/LossReport.h"
#include "render/PdfOutput.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <chrono>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet::render {
namespace {

// Where the pages of a run laid out only for what they lose go.
class DiscardedPages : public PageStream {
public:
    void begin(const QSizeF&) override {}
    void addPage(page::Page&&) override {}
    void end(const page::Info&) override {}
};

// At most the store's capacity and one byte more: enough to refuse a larger job.
std::string readStandardInput()
{
    std::optional<std::string> bytes = files::readAll(STDIN_FILENO, JobLines::kCapacity + 1);
    if (!bytes)
        throw Error("Cannot open file -");
    return std::move(*bytes);
}

// Encrypted statements are taken 64 at a time: their 128 password hashes
// fill the lanes side by side (0.18 ms of keys a statement, 32 at a time
// 0.19 ms, 16 at a time 0.22 ms, one alone 0.76 ms); a window holds at most
// 64 MiB of jobs read ahead.
constexpr std::size_t kEncryptedWindow = 64;
// A job read ahead of its turn is kept in memory until then: larger ones
// are left to be read in their turn (their keys are a small part of their
// time anyway).
constexpr off_t kLargestReadAhead = off_t(1) << 20;

pdf::PdfA pdfaOption(const std::string& level)
{
    static const std::pair<const char*, pdf::PdfA> kLevels[] = {
        {"1b", pdf::PdfA::A1b}, {"2b", pdf::PdfA::A2b}, {"2u", pdf::PdfA::A2u}, {"2a", pdf::PdfA::A2a}};
    for (const auto& [name, pdfa] : kLevels)
        if (level == name)
            return pdfa;
    return pdf::PdfA::None;
}

} // namespace

std::string renderOptionsDigest(const Options& o, const StatementPicture& picture, const StatementSettings& settings,
                                const Protection& protection)
{
    std::string text = "mailsheet-render " MAILSHEET_VERSION "\n";
    // PDF/A-1b without tags reads as the files of before tags were written.
    text += "separator=" + o.separator + "\nqualifier=" + o.qualifier + "\npdfa="
            + (o.pdfa.empty() ? "0" : o.pdfa == "1b" ? "1" : o.pdfa);
    if (o.tags)
        text += "\ntags=1";
    if (o.pdfua)
        text += "\npdfua=1";
    text += "\npicture=" + picture.digest + "\nweb=" + settings.firmWebAddress + "\nphone=" + settings.servicePhone;
    text += "\nfirm=" + settings.firmName.toStdString() + '\n';
    // Plain runs keep the digest they always had, so their PDFs are kept.
    if (protection.encrypts())
        text += "encrypted=1\n";
    if (protection.signs())
        text += "signed=" + protection.certificateSha256() + '\n';
    // A PDF a run without --strict kept may be one that --strict refuses.
    if (o.strict != StrictLosses::Off)
        text += std::string("strict=") + (o.strict == StrictLosses::All ? "all" : "figures") + '\n';
    return sha256Hex(text);
}

void loadStatementFontsOnce()
{
    loadStatementFonts(TfrmBillPrintJJJYDZD(StatementSettings::defaults()));
    const TFont box = TMemo::font();
    fonts::Font::get(box.families, box.pointSize, box.bold, fonts::Metrics::Linear);
}

JobRenderer::JobRenderer(const Options& options, Plan plan, StatementSettings settings, StatementPicture picture,
                         Protection protection)
    : options_(options)
    , plan_(std::move(plan))
    , settings_(std::move(settings))
    , picture_(std::move(picture))
    , protection_(std::move(protection))
    , optionsDigest_(renderOptionsDigest(options_, picture_, settings_, protection_))
    , refused_(refusedForSharedOutput(options_, plan_))
{
    // What must never be written over: every job file and the picture.
    for (const std::string& job : plan_.list)
        inputs_.insert(identityOf(cp936::trimmed(job)));
    if (picture_.used())
        inputs_.insert(identityOf(*picture_.path));
}

void JobRenderer::startManifest(std::string runId)
{
    runId_ = std::move(runId);
    if (!options_.skipExisting)
        return;
    for (const ManifestFile& file : manifestsIn(options_.out))
        for (auto& [job, entry] : readManifest(file.path))
            if (entry.ok())
                earlier_[job].push_back(std::move(entry));
}

void JobRenderer::setUp(char** argv)
{
    // Rendering needs no window system: the core application serves.
    app_ = std::make_unique<QCoreApplication>(argc_, argv);
    frmMailsheet = &boxes_;
}

// Job "-": read once, both to know it by its bytes and to render it.
const std::string& JobRenderer::standardInputJob() const
{
    if (!standardInput_)
        standardInput_ = readStandardInput();
    return *standardInput_;
}

std::string JobRenderer::jobSha256(const std::string& job) const
{
    if (job == "-")
        return sha256Hex(standardInputJob());
    return fileSha256(cp936::trimmed(job)).value_or(std::string());
}

void JobRenderer::refuseInputs(const std::vector<std::string>& targets) const
{
    for (const std::string& target : targets)
        if (target != "-" && inputs_.count(identityOf(target)))
            throw Error("Output " + target + " would overwrite an input file");
}

// An earlier run's entry that still describes the PDF in place: the same job
// bytes and options, and the file's SHA-256 unchanged.
std::optional<ManifestEntry> JobRenderer::stillInPlace(const std::string& job, const std::string& target,
                                                       const std::string& jobDigest) const
{
    const auto found = earlier_.find(job);
    if (found == earlier_.end())
        return std::nullopt;
    std::optional<std::string> fileDigest;
    std::uint64_t size = 0;
    for (const ManifestEntry& entry : found->second) {
        if (fileNameOf(entry.output) != fileNameOf(target) || entry.optionsSha256 != optionsDigest_
            || entry.encrypted != protection_.encrypts() || entry.isSigned != protection_.signs()
            || entry.jobSha256 != jobDigest)
            continue;
        if (!fileDigest && !(fileDigest = fileSha256(target, &size)))
            return std::nullopt;
        if (*fileDigest == entry.sha256 && size == entry.bytes)
            return entry;
    }
    return std::nullopt;
}

// A manifest run with --skip-existing: the entry of an earlier run whose PDF
// is still in place. Fills in the job's SHA-256 either way.
std::optional<ManifestEntry> JobRenderer::keptFromEarlierRun(const std::string& job, ManifestEntry& entry) const
{
    entry.jobSha256 = jobSha256(job);
    if (!options_.skipExisting || entry.jobSha256.empty())
        return std::nullopt;
    std::optional<ManifestEntry> kept = stillInPlace(job, entry.output, entry.jobSha256);
    if (kept) {
        kept->output = entry.output;
        kept->runId = runId_;
        kept->skipped = true;
    }
    return kept;
}

// A job of the window read before its turn, the fund account it prints and
// the keys for that account's passwords.
struct JobRenderer::Ahead {
    JobLines lines;
    bool read = false;
    std::string account;
    std::optional<pdf::DocumentKeys> keys;
};

JobRenderer::~JobRenderer() = default;

JobWindows JobRenderer::windows() const
{
    if (!protection_.encrypts())
        return {};
    return {kEncryptedWindow, [this](std::size_t first, std::size_t end) { readAhead(first, end); }};
}

// What fails here is left for the job's turn, which reads it again and says
// why it fails; what the job's turn does not use is dropped then.
void JobRenderer::readAhead(std::size_t first, std::size_t end) const
{
    ahead_.clear();
    std::vector<std::size_t> withPasswords;
    std::vector<pdf::Passwords> passwords;
    for (std::size_t k = first; k < end; ++k) {
        const std::string& job = plan_.job(k);
        if (refused_[plan_.positions[k]] || job == "-")
            continue;
        const std::string path = cp936::trimmed(job);
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kLargestReadAhead)
            continue;
        // A job an earlier run rendered is most likely kept, not rendered.
        if (options_.skipExisting && ::access(outputPath(options_, plan_, job).c_str(), F_OK) == 0)
            continue;
        auto ahead = std::make_unique<Ahead>();
        try {
            ahead->lines.loadFromFile(path);
            ahead->read = true;
            ahead->account = fundAccountOf(ahead->lines, options_.separator, options_.qualifier);
            passwords.push_back(protection_.passwordsFor(ahead->account));
            withPasswords.push_back(k);
        } catch (const std::exception&) {
        }
        ahead_[k] = std::move(ahead);
    }
    try {
        std::vector<pdf::DocumentKeys> keys = pdf::documentKeys(passwords);
        for (std::size_t i = 0; i < keys.size(); ++i)
            ahead_[withPasswords[i]]->keys = std::move(keys[i]);
    } catch (const std::exception&) {
    }
}

std::unique_ptr<JobRenderer::Ahead> JobRenderer::takeAhead(std::size_t k) const
{
    const auto found = ahead_.find(k);
    if (found == ahead_.end())
        return nullptr;
    std::unique_ptr<Ahead> ahead = std::move(found->second);
    ahead_.erase(found);
    return ahead;
}

// The job read into lines and handed over to the form with its separator and
// qualifier, the picture put in the footer. The form reads the lines where
// they are: they must outlive it.
void JobRenderer::prepare(TfrmBillPrintJJJYDZD& form, JobLines& lines, const std::string& job, Ahead* ahead) const
{
    if (job == "-")
        lines.setText(standardInputJob());
    else if (ahead && ahead->read)
        lines = std::move(ahead->lines);
    else
        lines.loadFromFile(cp936::trimmed(job));
    handOverJob(form, lines, options_.separator, options_.qualifier);
    if (picture_.error)
        throw Error(*picture_.error);
    form.QRImage2->picture = picture_.image;
}

// What the job's run lost goes into its manifest entry and, unless asked
// not to, to standard error; --strict stops the job before it writes a file.
void JobRenderer::checkLosses(const std::vector<page::Loss>& losses, const std::string& job, ManifestEntry& entry,
                              std::string& warning) const
{
    if (plan_.manifest) {
        entry.cuts = losses::toJson(losses);
        entry.cutsLeftOut = losses.size() > losses::kMostCutsKept ? losses.size() - losses::kMostCutsKept : 0;
    }
    if (options_.cutWarnings)
        warning = losses::reportLine(job, losses);
    if (losses::stops(losses, options_.strict))
        throw Error(std::string("not written (--strict") + (options_.strict == StrictLosses::All ? "=all" : "")
                    + "): " + losses::refusal(losses, options_.strict, losses::kMostFiguresTold));
}

std::string JobRenderer::writePdfOf(TfrmBillPrintJJJYDZD& form, const std::string& target, ManifestEntry& entry,
                                    const LossCheck& check, Ahead* ahead) const
{
    refuseInputs({target});
    pdf::Options pdfOptions;
    pdfOptions.pdfa = pdfaOption(options_.pdfa);
    pdfOptions.tags = options_.tags;
    pdfOptions.pdfua = options_.pdfua;
    pdfOptions.signer = protection_.signer();
    // The account is known once the form's BeforePrint has run, as the
    // pages begin; a statement without a password fails before its file.
    if (protection_.encrypts())
        pdfOptions.keysAtBegin = [&] {
            const std::string& account = form.qrlblFundAcco1->caption;
            if (ahead && ahead->keys && ahead->account == account) {
                pdf::DocumentKeys keys = std::move(*ahead->keys);
                ahead->keys.reset(); // keys serve one document only
                return keys;
            }
            return pdf::documentKeys(protection_.passwordsFor(account));
        };
    const PdfWritten written = writePdf(form, target, pdfOptions, plan_.manifest, check);
    entry.pages = written.pages;
    entry.bytes = written.bytes;
    entry.sha256 = written.sha256;
    return target == "-" ? std::string() : target + '\n';
}

std::string JobRenderer::writePngPagesOf(const page::Document& document, const std::string& target) const
{
    const std::vector<std::string> pages = pngPagePaths(target, document.pages.size());
    // Every page is checked before the first is written: no job leaves some
    // of its pages behind.
    refuseInputs(pages);
    writePngPages(document, pages, options_.dpi);
    std::string written;
    for (const std::string& page : pages)
        written += page + '\n';
    return written;
}

// Renders the k-th job of the plan; what was written, one path a line, and
// in `warning` what it printed cut.
std::string JobRenderer::render(std::size_t k, ManifestEntry& entry, std::string& warning) const
{
    if (refused_[plan_.positions[k]])
        throw Error(*refused_[plan_.positions[k]]);
    const std::string& job = plan_.job(k);
    if (plan_.manifest)
        if (std::optional<ManifestEntry> kept = keptFromEarlierRun(job, entry)) {
            entry = *kept;
            return {};
        }
    const std::unique_ptr<Ahead> ahead = takeAhead(k);
    JobLines lines;
    TfrmBillPrintJJJYDZD form(settings_);
    prepare(form, lines, job, ahead.get());
    if (options_.data) {
        // The pages are laid out only for what they lose; the tables stay
        // with the form, which a preview run does not release.
        DiscardedPages discarded;
        LossCollector collected(discarded);
        form.prepare(collected);
        std::cout << job << '\n';
        dumpData(form, std::cout);
        dumpLosses(collected.losses(), std::cout);
        return {};
    }
    const auto check = [&](const std::vector<page::Loss>& losses) { checkLosses(losses, job, entry, warning); };
    if (!options_.png)
        return writePdfOf(form, entry.output, entry, check, ahead.get());
    page::Document document = form.prepare();
    std::vector<page::Loss> losses;
    for (page::Page& page : document.pages)
        losses.insert(losses.end(), page.losses.begin(), page.losses.end());
    check(losses);
    return writePngPagesOf(document, entry.output);
}

ManifestEntry JobRenderer::entryFor(std::size_t k) const
{
    ManifestEntry entry;
    entry.job = plan_.job(k);
    entry.output = outputPath(options_, plan_, entry.job);
    entry.optionsSha256 = optionsDigest_;
    entry.runId = runId_;
    entry.encrypted = protection_.encrypts();
    entry.isSigned = protection_.signs();
    return entry;
}

JobOutcome JobRenderer::run(std::size_t k) const
{
    const auto start = std::chrono::steady_clock::now();
    ManifestEntry entry = entryFor(k);
    JobOutcome outcome{true, {}, {}, {}};
    try {
        outcome.text = render(k, entry, outcome.warning);
    } catch (const std::exception& e) {
        outcome.ok = false;
        outcome.text = errorBoxText(e.what());
        entry.status = outcome.text;
    }
    entry.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (plan_.manifest)
        outcome.record = toJsonLine(entry);
    return outcome;
}

} // namespace mailsheet::render
