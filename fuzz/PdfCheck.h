#pragma once

// A PDF made by the writer, checked with the qpdf library against the pages
// the writer was handed.

#include "engine/PageModel.h"
#include "engine/PageStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet::fuzz {

// What a page's texts were when the writer got them: enough to tell what
// each text operator of the PDF must show.
struct ShownRun {
    const fonts::Face* face;
    std::vector<std::uint32_t> glyphs;
    std::vector<std::u16string> stands; // by glyph: the text it stands for
};

struct ShownText {
    bool fixed;
    std::u16string text;
    std::vector<ShownRun> runs; // those with glyphs only
};

struct ShownPage {
    std::vector<std::string> bands;
    std::vector<ShownText> texts;
};

// Notes each page's bands and texts, then hands the page on.
class PageRecorder : public PageStream {
public:
    explicit PageRecorder(PageStream& to) : to_(to) {}

    void begin(const QSizeF& paperMm) override { to_.begin(paperMm); }
    void addPage(page::Page&& page) override;
    void end(const page::Info& info) override
    {
        info_ = info;
        to_.end(info);
    }

    const std::vector<ShownPage>& pages() const { return pages_; }
    const page::Info& info() const { return info_; }

private:
    PageStream& to_;
    std::vector<ShownPage> pages_;
    page::Info info_;
};

// Fails (a finding) unless the PDF opens with qpdf without a warning or a
// repair, every stream decodes, every page's content parses and shows
// exactly the recorded texts' glyphs, in order, and every font's maps read
// back what the texts say (see PdfCheck.cpp). With a password, the PDF must
// be encrypted and open with it.
void checkPdf(std::string_view bytes, const std::vector<ShownPage>& pages, const page::Info& info,
              const std::string& password = {});

} // namespace mailsheet::fuzz
