#pragma once

#include "engine/PageModel.h"

#include <QSizeF>

#include <iterator>
#include <utility>
#include <vector>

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

// Passes a run's pages on as they come and keeps the losses they carry: what
// a report of them reads while the pages go on to a PDF.
class LossCollector : public PageStream {
public:
    explicit LossCollector(PageStream& to) : to_(to) {}

    void begin(const QSizeF& paperMm) override { to_.begin(paperMm); }
    void addPage(page::Page&& page) override
    {
        losses_.insert(losses_.end(), std::make_move_iterator(page.losses.begin()),
                       std::make_move_iterator(page.losses.end()));
        page.losses.clear();
        to_.addPage(std::move(page));
    }
    void end(const page::Info& info) override { to_.end(info); }

    const std::vector<page::Loss>& losses() const { return losses_; }

private:
    PageStream& to_;
    std::vector<page::Loss> losses_;
};

} // namespace mailsheet
