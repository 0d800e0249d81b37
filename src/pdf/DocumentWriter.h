#pragma once

#include "engine/PageModel.h"
#include "pdf/PageContent.h"
#include "pdf/PdfFile.h"
#include "pdf/PdfFont.h"
#include "pdf/PdfWriter.h"
#include "pdf/StructureTree.h"

#include <memory>
#include <string>
#include <vector>

namespace mailsheet::pdf {

// What one document leaves for the next on the same thread: the compressor's
// tables and the content buffer are large enough that making them anew for
// every statement of a batch costs more than writing the statement.
struct Scratch {
    Deflater deflater;
    ByteWriter content;
    PaintedArea painted;

    static Scratch& ofThisThread();
};

// The objects of one PDF: the catalogue, the page tree, each page and its
// content (painted by PageContent), the resources the pages share, the
// information, the metadata and PDF/A output intent, the structure tree of a
// tagged file, and the fonts, subset once the last page is in; for an
// encrypted file the encryption dictionary; for a signed one the form with
// its signature field, whose widget sits on page 1 (a Form element of a
// tagged file's structure), and the signature, last.
class DocumentWriter : private PageResources {
public:
    DocumentWriter(const Options& options, Scratch& scratch, files::Output* output, std::size_t expectedSize);

    void begin(const QSizeF& paperMm);
    void addPage(const page::Page& page);
    // The file when there is no output, else nothing.
    std::string finish(const page::Info& info);
    int pageCount() const { return static_cast<int>(pageObjects_.size()); }

private:
    PdfFont& font(const std::shared_ptr<const fonts::Face>& face, bool fixed, int& number) override;
    int picture(const QImage& image) override;

    void writeResources();
    void writeCatalog(const page::Info& info);
    void writeSignatureField(int structParent);

    const Options& options_;
    Deflater& deflater_;
    PageContent content_;
    std::unique_ptr<Encryption> encryption_; // before file_, which uses it
    PdfFile file_;
    std::unique_ptr<StructureTree> structure_; // when tagged
    int catalog_ = 0, pages_ = 0, info_ = 0, resources_ = 0, metadata_ = 0, outputProfile_ = 0;
    int encrypt_ = 0, form_ = 0, signatureField_ = 0, signature_ = 0;
    std::vector<PdfFont> fonts_;      // in order of first use
    std::vector<int> fontObjects_;    // each font's first object
    std::vector<qint64> pictureKeys_; // distinct pictures in order of first use
    std::vector<int> pictureObjects_;
    std::vector<int> pageObjects_;
    QSizeF paperMm_;
    double paperHeightPt_ = 0;
};

} // namespace mailsheet::pdf
