/*
 * Runs a report into a PDF writer and passes the bytes through a counting stage, which yields the
 * size and digest of the result. A file target is left to pdf::writeFile(); standard output is fed
 * from a spool, read back after the report has run.
 */
#include "render/PdfOutput.h"

#include "files/Sha256.h"
#include "files/SpoolFile.h"
#include "files/WriteAll.h"
#include "text/Error.h"

#include <unistd.h>

namespace mailsheet::render {
namespace {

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

    PdfWritten written(int pages) { return {bytes_, digest_ ? hash_.hex() : std::string(), pages}; }

private:
    files::Output* to_;
    bool digest_;
    std::uint64_t bytes_ = 0;
    files::Sha256 hash_;
};

} // namespace

PdfWritten writePdf(TQuickRep& report, const std::string& target, const pdf::Options& options, bool digest,
                    const LossCheck& check)
{
    const auto prepare = [&report, &check](PageStream& out) {
        LossCollector collected(out);
        report.prepare(collected);
        // The losses are complete only after prepare() has returned. For standard output, a throw
        // from here comes before the spool is read back, so not a byte has gone out.
        check(collected.losses());
    };
    if (target == "-") {
        files::SpoolFile spool;
        CountingOutput out(&spool, digest);
        pdf::PageWriter writer(&out, options);
        prepare(writer);
        spool.readBack([](std::string_view piece) {
            if (!files::writeAll(STDOUT_FILENO, piece))
                throw Error("Cannot write to standard output");
            return true;
        });
        return out.written(writer.pageCount());
    }
    // With a null onward output this stage only tallies what it is given.
    CountingOutput counted(nullptr, digest);
    const int pages = pdf::writeFile(target, options, prepare, &counted);
    return counted.written(pages);
}

} // namespace mailsheet::render
