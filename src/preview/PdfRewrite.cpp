#include "preview/PdfRewrite.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <string_view>

namespace mailsheet {
namespace {

class ToOutput : public Pipeline {
public:
    explicit ToOutput(files::Output& to) : Pipeline("preview copy", nullptr), to_(to) {}
    void write(unsigned char const* data, size_t length) override
    {
        to_.write(std::string_view(reinterpret_cast<const char*>(data), length));
    }
    void finish() override {}

private:
    files::Output& to_;
};

} // namespace

bool rewriteForViewing(const std::string& path, files::Output& to)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str());
        // Walks the tree: a node reached twice is an error here.
        if (pdf.getAllPages().empty())
            return false;
        ToOutput out(to);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&out);
        // The streams as they are: only the file's structure is rewritten.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace mailsheet
