#include "paint/PdfLoader.h"

#include "engine/Units.h"
#include "text/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace mailsheet {
namespace {

[[noreturn]] void cannotOpen(const QString& path)
{
    throw Error("Cannot open file " + path.toStdString());
}

bool renderPages(const QString& pdf, const QString& prefix, double dpi)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (program.isEmpty())
        return false;
    QProcess process;
    process.start(program, {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), pdf, prefix});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QSizeF sizeMm(const QImage& image, double dpi)
{
    return QSizeF(image.width(), image.height()) * (units::kMmPerInch / dpi);
}

} // namespace

page::Document loadPdf(const QString& path, double dpi)
{
    QTemporaryDir folder;
    if (!QFileInfo(path).isFile() || !folder.isValid() ||
        !renderPages(path, folder.filePath(QStringLiteral("page")), dpi))
        cannotOpen(path);
    // pdftoppm pads the page numbers, so name order is page order.
    const QFileInfoList files =
        QDir(folder.path()).entryInfoList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        cannotOpen(path);
    page::Document document;
    for (const QFileInfo& file : files) {
        QImage image(file.filePath());
        if (image.isNull())
            cannotOpen(path);
        document.paper = sizeMm(image, dpi);
        page::Picture sheet{"page", QRectF(QPointF(0, 0), document.paper), image};
        document.pages.push_back(page::Page{{}, {std::move(sheet)}});
    }
    return document;
}

} // namespace mailsheet
