#pragma once

#include "render/CommandLine.h"

#include <QImage>

#include <optional>
#include <string>

namespace mailsheet {
struct StatementSettings;
}

namespace mailsheet::render {

// The footer picture, read once for the whole batch. A picture that cannot be
// used fails every job with its message, as it would fail a printed job.
struct StatementPicture {
    std::optional<std::string> path; // the file read, when there is one
    QImage image;
    std::optional<std::string> error;
    std::string digest; // of the file's bytes

    // --picture FILE, or the settings' folder (or pic/ beside the program)
    // as mailsheet finds it; none with --no-picture.
    static StatementPicture load(const Options& o, const StatementSettings& settings, const std::string& program);

    bool used() const { return !image.isNull() || error; }
};

} // namespace mailsheet::render
