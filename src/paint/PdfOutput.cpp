#include "paint/PdfOutput.h"

#include "paint/PagePainter.h"
#include "paint/PageSetup.h"
#include "text/Error.h"

#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace mailsheet {
namespace {

// Device pixels per inch of the PDF's content stream; positions are kept to
// 1/1200 inch, far below what the 0.1 mm layout grid needs.
constexpr int kPdfResolution = 1200;

[[noreturn]] void fail(const char* what, const QString& path)
{
    throw Error(std::string(what) + path.toStdString());
}

bool paintDocument(const page::Document& document, QPdfWriter& writer)
{
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const PaintGeometry geometry = PaintGeometry::forDevice(writer);
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        paintPage(document.pages[i], painter, geometry);
    }
    return painter.end();
}

} // namespace

void writePdf(const page::Document& document, const QString& path, const QString& title)
{
    // QSaveFile writes to a temporary file in the target's folder and removes
    // it unless commit() renames it into place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("Cannot create file ", path);
    {
        QPdfWriter writer(&file);
        writer.setResolution(kPdfResolution);
        writer.setPageLayout(sheetLayout(document.paper));
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Mailsheet"));
        if (!paintDocument(document, writer))
            file.cancelWriting();
    }
    if (!file.commit())
        fail("Cannot write file ", path);
}

} // namespace mailsheet
