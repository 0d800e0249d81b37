#pragma once

#include "engine/PageModel.h"
#include "engine/PageStream.h"
#include "files/Output.h"
#include "pdf/Encryption.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mailsheet::pdf {

class Signer;

// Who cuts the fonts down to the glyphs a document uses. Both give the same
// glyph numbering and tables; our own is many times faster (bench_subset).
enum class Subsetter { Minimal, HarfBuzz };

// The PDF/A levels: part 1 or 2, conformance b (looks the same for ever),
// u (and its text reads back as Unicode) or a (and it is tagged).
enum class PdfA { None, A1b, A2b, A2u, A2a };

struct Options {
    // PDF/A: XMP metadata declaring the level, sRGB output intent,
    // everything embedded.
    PdfA pdfa = PdfA::None;
    Subsetter subsetter = Subsetter::Minimal;
    // Tagged PDF: a structure tree in reading order (the page model's tags),
    // the decoration marked as artifacts, the document's language and title.
    bool tags = true;
    // PDF/UA-1 declared in XMP metadata; needs the tags (they are written
    // whatever tags says, as they are for PDF/A-2a).
    bool pdfua = false;

    // Encrypted under these passwords (AES-256, the standard security
    // handler's revision 6; printing and accessibility allowed, changes
    // not). PDF/A forbids it: Error "PDF/A forbids encryption". A tagged
    // file's object streams are encrypted whole, its cross-reference stream
    // not at all.
    std::optional<Passwords> encryption;
    // Or with keys made for its passwords beforehand (documentKeys(), for
    // many documents at once).
    std::optional<DocumentKeys> keys;
    // Asked as the pages begin, when set, for the keys to encrypt with: a
    // report run knows which document it makes (a statement its account)
    // only then. What it throws refuses the document before a byte of it is
    // written.
    std::function<DocumentKeys()> keysAtBegin;
    // Signed with this key over the whole file, in an invisible signature
    // field on page 1, at signingTime (seconds since 1970; when not given,
    // pdf::signingTime() as the document ends); tagged, the field is a Form
    // element of the structure.
    std::shared_ptr<const Signer> signer;
    std::optional<std::int64_t> signingTime;

    bool archival() const { return pdfa != PdfA::None; }
    bool tagged() const { return tags || pdfua || pdfa == PdfA::A2a; }
};

// The document as a PDF: one page per page of the model at the paper's size,
// text as CID TrueType fonts subset to the glyphs drawn, with ToUnicode (the
// layout's own texts, page::Text::fixed, in a font of their own per face,
// made once per thread and shared by every document that draws them),
// synthetic bold filled and stroked, rectangles outlined one device pixel
// wide, pictures without smoothing, streams compressed. Throws Error when a
// font cannot be embedded. Information (Title, Author, Subject, Keywords)
// comes from document.info, Creator is "Mailsheet"; no date is written and
// the file identifier is a hash of the content, so the same document always
// gives the same bytes (signed with RSA at a given time too; encrypted, never,
// since every document has keys and salts of its own). Tagged (the default),
// the structure tree follows the operations' tags and the catalogue names
// document.info's language; without tags, neither encrypted nor signed, the
// file is PDF 1.4 with a cross-reference table, as before tags were written,
// byte for byte.
std::string render(const page::Document& document, const Options& options = {});

// The same PDF written as a report run hands over its pages: each page is
// written, and goes to output, as it arrives, so a document of any length
// costs about one page of memory (and its cross-reference entries); the fonts
// and the document's information follow the last page. Without an output the
// file is kept and take() gives it. The bytes equal render()'s for the same
// pages. Throws Error as render() does, and what output->write() throws.
class PageWriter : public PageStream {
public:
    explicit PageWriter(files::Output* output = nullptr, const Options& options = {});
    ~PageWriter() override;

    void begin(const QSizeF& paperMm) override;
    void addPage(page::Page&& page) override;
    void end(const page::Info& info) override;

    int pageCount() const { return pages_; } // after end()
    std::string take() { return std::move(bytes_); }

private:
    struct Writer;
    Options options_;
    files::Output* output_;
    std::unique_ptr<Writer> writer_;
    int pages_ = 0;
    std::string bytes_;
};

// Renders and writes the PDF to path; the file appears whole or not at all
// (written beside it and renamed into place). Throws Error
// "Cannot create file <path>" or "Cannot write file <path>".
void writeFile(const page::Document& document, const std::string& path, const Options& options = {});

// Writes the pages that produce hands to its stream, as they come, to a PDF
// file at path that appears whole or not at all; returns the page count.
// copy, when given, is handed every byte on its way to the file (to count
// or digest it). Throws as writeFile() does, and what produce throws (then no
// file appears).
int writeFile(const std::string& path, const Options& options, const std::function<void(PageStream&)>& produce,
              files::Output* copy = nullptr);

// Brings the files written beside path to the disk (once after a batch
// rather than once per file). Throws Error "Cannot write file <path>".
void flush(const std::string& path);

} // namespace mailsheet::pdf
