#pragma once

#include "boxes/TMeasuringForm.h"
#include "render/CommandLine.h"
#include "render/Manifest.h"
#include "render/Paths.h"
#include "render/Plan.h"
#include "render/Protection.h"
#include "render/StatementPicture.h"
#include "render/WorkerPool.h"
#include "report/StatementSettings.h"

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace mailsheet {
class JobLines;
class TfrmBillPrintJJJYDZD;
class TQuickRep;
namespace page {
struct Document;
struct Loss;
}
}

namespace mailsheet::render {

// SHA-256 of what shapes a job's PDF besides the job: the program, the
// options, the picture, the settings, whether it is encrypted and the
// certificate it is signed with (never the passwords). A manifest entry made
// with other values does not let --skip-existing keep a PDF.
std::string renderOptionsDigest(const Options& o, const StatementPicture& picture,
                                const StatementSettings& settings, const Protection& protection = {});

// Fonts are found and loaded once, before the workers start, so every worker
// shares them instead of asking fontconfig again.
void loadStatementFontsOnce();

// Renders the jobs of a plan, one at a time, in whichever process runs them.
// It keeps between jobs the measuring boxes (the fitting handlers reach them
// through frmMailsheet; no launcher job runs here) and what the batch decided
// before the workers started: the plan, the settings, the picture, the files
// never to write over, the jobs refused, what earlier runs recorded, and the
// passwords and signing key.
class JobRenderer {
public:
    JobRenderer(const Options& options, Plan plan, StatementSettings settings, StatementPicture picture,
                Protection protection = {});
    ~JobRenderer();

    const Plan& plan() const { return plan_; }

    // A manifest run: this run's identity, and with --skip-existing the ok
    // entries of every manifest in OUT, whatever its shard count (a list that
    // grew moves jobs to other shards). Throws Error.
    void startManifest(std::string runId);

    // Once in each process that renders (the application object, the
    // boxes); argv is the program's.
    void setUp(char** argv);

    // The k-th job of the plan, rendered; its manifest line in the outcome's
    // record when the run keeps a manifest.
    JobOutcome run(std::size_t k) const;

    // The k-th job's manifest entry before it is rendered.
    ManifestEntry entryFor(std::size_t k) const;

    // How the workers take the jobs: encrypted statements a window at a
    // time, the keys of a window's documents made at once before its first
    // (their password hashes side by side); the jobs read for that are not
    // read again.
    JobWindows windows() const;

private:
    const std::string& standardInputJob() const;
    std::string jobSha256(const std::string& job) const;
    void refuseInputs(const std::vector<std::string>& targets) const;
    std::optional<ManifestEntry> stillInPlace(const std::string& job, const std::string& target,
                                              const std::string& jobDigest) const;
    std::optional<ManifestEntry> keptFromEarlierRun(const std::string& job, ManifestEntry& entry) const;
    struct Ahead;
    void readAhead(std::size_t first, std::size_t end) const;
    std::unique_ptr<Ahead> takeAhead(std::size_t k) const;
    void prepare(TfrmBillPrintJJJYDZD& form, JobLines& lines, const std::string& job, Ahead* ahead) const;
    void checkLosses(const std::vector<page::Loss>& losses, const std::string& job, ManifestEntry& entry,
                     std::string& warning) const;
    std::string writePdfOf(TfrmBillPrintJJJYDZD& form, const std::string& target, ManifestEntry& entry,
                           const std::function<void(const std::vector<page::Loss>&)>& check, Ahead* ahead) const;
    std::string writePngPagesOf(const page::Document& document, const std::string& target) const;
    std::string render(std::size_t k, ManifestEntry& entry, std::string& warning) const;

    const Options& options_;
    Plan plan_;
    StatementSettings settings_;
    StatementPicture picture_;
    Protection protection_;
    std::string optionsDigest_;
    std::string runId_; // in each manifest line: tells this run's lines from another's
    std::set<FileIdentity> inputs_;
    std::vector<std::optional<std::string>> refused_; // by position in the list
    std::unordered_map<std::string, std::vector<ManifestEntry>> earlier_; // ok entries, by job
    int argc_ = 1; // Qt keeps a reference to it for the application's life
    std::unique_ptr<QCoreApplication> app_;
    TMeasuringForm boxes_;
    mutable std::optional<std::string> standardInput_; // job "-", once read
    mutable std::unordered_map<std::size_t, std::unique_ptr<Ahead>> ahead_; // the window's, by k
};

} // namespace mailsheet::render
