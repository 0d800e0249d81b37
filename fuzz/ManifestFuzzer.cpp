// Bytes as one line of a batch manifest (fromJsonLine) and as a whole
// manifest file (readManifest), as a run reads an earlier run's manifest.
// Besides memory errors and undefined behaviour it checks that a file's
// entries are listed under their own job, and that what was read can be
// written back as one JSON line that reads back the same. Only the values a
// run itself writes are written back: paths and a status without NUL bytes
// (a path cannot hold one), a digest field when it is 64 lower-case hex
// digits (a run writes nothing else there, unescaped) and the seconds when
// they are a time a run could take. A thrown Error (a refused
// or oversized manifest) is a valid outcome.

#include "FuzzCheck.h"

#include "render/Manifest.h"

#include <QFile>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace {

using mailsheet::render::ManifestEntry;

// The seconds are written with three decimals: half a thousandth at most,
// and a little more where the value in binary sits just past the half.
constexpr double kSecondsRounding = 0.0005 + 1e-9;

std::string runDigest(const std::string& value)
{
    const bool hex = value.size() == 64 &&
                     value.find_first_not_of("0123456789abcdef") == std::string::npos;
    return hex ? value : std::string();
}

void checkWritesBack(const ManifestEntry& read)
{
    using namespace mailsheet;
    for (const std::string* text : {&read.job, &read.output, &read.status})
        if (text->find('\0') != std::string::npos)
            return;
    ManifestEntry e = read;
    e.sha256 = runDigest(e.sha256);
    e.jobSha256 = runDigest(e.jobSha256);
    e.optionsSha256 = runDigest(e.optionsSha256);
    if (!(e.seconds >= 0 && e.seconds < 1e9))
        e.seconds = 0;
    const std::string line = render::toJsonLine(e);
    fuzz::check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
                "an entry written as more than one line");
    const std::optional<ManifestEntry> back = render::fromJsonLine(line);
    fuzz::check(back.has_value(), "an entry written does not read back: " + line);
    fuzz::check(back->job == e.job && back->output == e.output && back->status == e.status &&
                    back->pages == e.pages && back->bytes == e.bytes && back->sha256 == e.sha256 &&
                    back->jobSha256 == e.jobSha256 && back->optionsSha256 == e.optionsSha256 &&
                    back->skipped == e.skipped && back->cuts == e.cuts && back->cutsLeftOut == e.cutsLeftOut &&
                    std::fabs(back->seconds - e.seconds) <= kSecondsRounding,
                "an entry reads back changed: " + line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mailsheet;
    static fuzz::InputFiles files;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        if (const std::optional<ManifestEntry> entry = render::fromJsonLine(bytes))
            checkWritesBack(*entry);
    } catch (const std::exception&) {
    }
    const QString path = files.write(data, size, ".jsonl");
    try {
        for (const auto& [job, entry] : render::readManifest(QFile::encodeName(path).toStdString())) {
            fuzz::check(job == entry.job, "an entry listed under another job");
            checkWritesBack(entry);
        }
    } catch (const std::exception&) {
    }
    QFile::remove(path);
    return 0;
}
