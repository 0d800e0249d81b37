#pragma once

#include "engine/PageModel.h"

#include <QSizeF>

namespace mailsheet {

// Where a report run hands its pages as each one is finished, so a document of
// any length is never held whole: begin, every page in order, then end with
// what the document is.
class PageStream {
public:
    virtual ~PageStream() = default;
    virtual void begin(const QSizeF& paperMm) = 0;
    virtual void addPage(page::Page&& page) = 0;
    virtual void end(const page::Info& info) = 0;
};

// Keeps every page: the whole document, for what shows it page by page.
class DocumentCollector : public PageStream {
public:
    void begin(const QSizeF& paperMm) override { document_.paper = paperMm; }
    void addPage(page::Page&& page) override { document_.pages.push_back(std::move(page)); }
    void end(const page::Info& info) override { document_.info = info; }

    page::Document take() { return std::move(document_); }

private:
    page::Document document_;
};

} // namespace mailsheet
