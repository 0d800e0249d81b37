/*
 * Drives a DocumentWriter through begin, addPage and finish to turn pages into PDF bytes. render()
 * does so in one go for a complete document, while PageWriter spreads the same calls over a stream
 * of pages and can send the bytes to an output. The two writeFile() functions put either way
 * behind an atomic file.
 */
#include "pdf/PdfWriter.h"

#include "files/AtomicFile.h"
#include "pdf/DocumentWriter.h"
#include "text/Error.h"

namespace mailsheet::pdf {

struct PageWriter::Writer : DocumentWriter {
    using DocumentWriter::DocumentWriter;
};

PageWriter::PageWriter(files::Output* output, const Options& options)
    : options_(options)
    , output_(output)
{
}

// Defined here, where Writer is a complete type, as the unique_ptr needs to delete it.
PageWriter::~PageWriter() = default;

void PageWriter::begin(const QSizeF& paperMm)
{
    // Must come before the writer is made, which is given options_ with these keys.
    if (options_.keysAtBegin)
        options_.keys = options_.keysAtBegin();
    writer_ = std::make_unique<Writer>(options_, Scratch::ofThisThread(), output_, std::size_t(1) << 16);
    writer_->begin(paperMm);
}

void PageWriter::addPage(page::Page&& page) { writer_->addPage(page); }

void PageWriter::end(const page::Info& info)
{
    pages_ = writer_->pageCount();
    bytes_ = writer_->finish(info);
    // The writer exists between begin() and end() alone, so addPage() outside them has nothing to
    // call.
    writer_.reset();
}

std::string render(const page::Document& document, const Options& options)
{
    // Compressed streams are never much larger than what they hold.
    DocumentWriter writer(options, Scratch::ofThisThread(), nullptr, 65536 + 8192 * document.pages.size());
    writer.begin(document.paper);
    for (const page::Page& page : document.pages)
        writer.addPage(page);
    return writer.finish(document.info);
}

void writeFile(const page::Document& document, const std::string& path, const Options& options)
{
    files::writeFileAtomically(path, render(document, options));
}

namespace {

// The file's bytes, and a copy of each piece to a second output.
class CopyingOutput : public files::Output {
public:
    CopyingOutput(files::Output& to, files::Output* copy) : to_(to), copy_(copy) {}
    void write(std::string_view bytes) override
    {
        // The file comes first: a piece whose write throws does not reach the copy.
        to_.write(bytes);
        if (copy_)
            copy_->write(bytes);
    }

private:
    files::Output& to_;
    files::Output* copy_;
};

} // namespace

int writeFile(const std::string& path, const Options& options, const std::function<void(PageStream&)>& produce,
              files::Output* copy)
{
    files::AtomicFile file(path);
    CopyingOutput out(file, copy);
    PageWriter writer(&out, options);
    // produce has to call end() as well, since that finishes the PDF and sets the page count. If
    // it throws, commit() is skipped.
    produce(writer);
    file.commit();
    return writer.pageCount();
}


void flush(const std::string& path)
{
    if (!files::flushFileSystem(path))
        throw Error("Cannot write file " + path);
}

} // namespace mailsheet::pdf
