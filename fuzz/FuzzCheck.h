#pragma once

// What the fuzz targets share: a failed check stops the run as a finding, and
// inputs that must be files are written to a private folder.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mailsheet::fuzz {

// A broken invariant is a finding like a crash: libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

inline void check(bool holds, const std::string& what)
{
    if (!holds)
        fail(what);
}

// Writes each input to a new file of its own in a folder removed at exit. A
// new name each time, because readers may cache a file by name, size and time.
class InputFiles {
public:
    QString write(const std::uint8_t* data, std::size_t size, const char* suffix)
    {
        check(folder_.isValid(), "no temporary folder");
        const QString path = folder_.filePath(QString::number(++count_) + QLatin1String(suffix));
        QFile file(path);
        check(file.open(QIODevice::WriteOnly) &&
                  file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
              "cannot write " + path.toStdString());
        return path;
    }

private:
    QTemporaryDir folder_;
    unsigned long count_ = 0;
};

} // namespace mailsheet::fuzz
