#pragma once

#include "engine/TQRElement.h"

#include <memory>
#include <string>
#include <vector>

namespace mailsheet {

class TRxMemoryData;

enum class TBandType { PageHeader, Title, GroupHeader, GroupFooter, SubDetail, PageFooter };

// A band as wide as the printable width; owns its elements, kept in
// component order.
class TQRBand {
public:
    TQRBand(std::string name, TBandType type, int heightPx)
        : name(std::move(name)), bandType(type), height(heightPx) {}
    virtual ~TQRBand() = default;
    TQRBand(const TQRBand&) = delete;
    TQRBand& operator=(const TQRBand&) = delete;

    template <class T, class... Args>
    T* add(Args&&... args) {
        auto element = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = element.get();
        elements_.push_back(std::move(element));
        return raw;
    }
    const std::vector<std::unique_ptr<TQRElement>>& elements() const { return elements_; }

    std::string name;
    TBandType bandType;
    int height; // layout pixels
    QRgb color = clWhite;

private:
    std::vector<std::unique_ptr<TQRElement>> elements_;
};

// A band printed once per record of its data set, between its header and
// footer bands; its master is the report.
class TQRSubDetail : public TQRBand {
public:
    TQRSubDetail(std::string name, int heightPx) : TQRBand(std::move(name), TBandType::SubDetail, heightPx) {}

    TRxMemoryData* dataSet = nullptr;
    TQRBand* headerBand = nullptr;
    TQRBand* footerBand = nullptr;
    bool printIfEmpty = true;
    bool printBefore = false;
};

} // namespace mailsheet
