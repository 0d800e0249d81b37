#pragma once

#include "engine/TQRElement.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace mailsheet {

class TRxMemoryData;

enum class TBandType { PageHeader, Title, GroupHeader, GroupFooter, SubDetail, PageFooter };

// A text of a band with what it is: a caption of its own, a data text, or
// neither (then it prints nothing).
struct TQRTextElement {
    TQRCustomLabel* label;
    const TQRLabel* caption; // or nullptr
    TQRDBText* dataText;     // or nullptr
};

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
        // Sorted by kind here, where the type is known, so that drawing the
        // band for every record asks no element what it is.
        if constexpr (std::is_base_of_v<TQRShape, T>)
            shapes_.push_back(raw);
        else if constexpr (std::is_base_of_v<TQRImage, T>)
            images_.push_back(raw);
        else if constexpr (std::is_base_of_v<TQRCustomLabel, T>)
            texts_.push_back(textElement(raw));
        return raw;
    }
    const std::vector<std::unique_ptr<TQRElement>>& elements() const { return elements_; }

    // The elements of each kind, in component order.
    const std::vector<TQRShape*>& shapes() const { return shapes_; }
    const std::vector<TQRImage*>& images() const { return images_; }
    const std::vector<TQRTextElement>& texts() const { return texts_; }

    std::string name;
    TBandType bandType;
    int height; // layout pixels
    QRgb color = clWhite;

private:
    template <class T>
    static TQRTextElement textElement(T* text)
    {
        TQRTextElement e{text, nullptr, nullptr};
        if constexpr (std::is_base_of_v<TQRLabel, T>)
            e.caption = text;
        if constexpr (std::is_base_of_v<TQRDBText, T>)
            e.dataText = text;
        return e;
    }

    std::vector<std::unique_ptr<TQRElement>> elements_;
    std::vector<TQRShape*> shapes_;
    std::vector<TQRImage*> images_;
    std::vector<TQRTextElement> texts_;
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
