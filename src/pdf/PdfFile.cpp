#include "pdf/PdfFile.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdio>

namespace mailsheet::pdf {

PdfFile::PdfFile(int objectCount, std::size_t expectedSize, Deflater& deflater)
    : deflater_(deflater)
    , offsets_(static_cast<std::size_t>(objectCount) + 1, 0)
{
    out_.bytes().reserve(expectedSize);
    out_ << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
}

ByteWriter& PdfFile::beginObject(int number)
{
    offsets_[static_cast<std::size_t>(number)] = out_.size();
    return out_.integer(number) << " 0 obj\n";
}

std::string PdfFile::finish(int catalog, int info)
{
    const std::size_t xref = out_.size();
    out_ << "xref\n0 ";
    out_.integer(offsets_.size()) << "\n0000000000 65535 f \n";
    char entry[24];
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets_[i]);
        out_ << std::string_view(entry, 20);
    }
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(out_.bytes().data(), static_cast<qsizetype>(out_.size())), QCryptographicHash::Md5);
    const std::string_view id(digest.constData(), static_cast<std::size_t>(digest.size()));
    out_ << "trailer\n<</Size ";
    out_.integer(offsets_.size()) << "/Root ";
    out_.integer(catalog) << " 0 R/Info ";
    out_.integer(info) << " 0 R/ID[<";
    out_.hexBytes(id) << "><";
    out_.hexBytes(id) << ">]>>\nstartxref\n";
    out_.integer(xref) << "\n%%EOF\n";
    return std::move(out_.bytes());
}

} // namespace mailsheet::pdf
