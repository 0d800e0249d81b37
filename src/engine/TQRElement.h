#pragma once

#include "engine/PageModel.h"
#include "engine/TFont.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <string>

namespace mailsheet {

class TRxMemoryData;

enum class TAlignment { Left, Right, Center };

inline constexpr QRgb clWhite = 0xFFFFFFFF;
inline constexpr QRgb clSilver = 0xFFC0C0C0;
inline constexpr QRgb clBlack = 0xFF000000;
inline constexpr QRgb clWindowText = 0xFF000000;

// An element of a band. The box is in layout pixels, relative to the band's
// top-left corner; a negative top lies above the band.
class TQRElement {
public:
    TQRElement(std::string name, int left, int top, int width, int height)
        : name(std::move(name)), left(left), top(top), width(width), height(height) {}
    virtual ~TQRElement() = default;
    TQRElement(const TQRElement&) = delete;
    TQRElement& operator=(const TQRElement&) = delete;

    std::string name;
    int left, top, width, height;
    // What the element's output is to a reader (the layout says; the report
    // run adds the row and what the page bands repeat). Decoration unless set.
    page::Tag tag;
};

// A rectangle: filled with the brush colour, outlined one device pixel black.
class TQRShape : public TQRElement {
public:
    using TQRElement::TQRElement;
    QRgb brushColor = clWhite;
};

// A picture stretched to its box; nothing is drawn while it is null.
class TQRImage : public TQRElement {
public:
    using TQRElement::TQRElement;
    QImage picture;
};

// What labels and data texts share.
class TQRCustomLabel : public TQRElement {
public:
    // A text reads as a paragraph of its own unless the layout says more.
    TQRCustomLabel(std::string name, int left, int top, int width, int height)
        : TQRElement(std::move(name), left, top, width, height)
    {
        tag.role = page::Tag::Role::Paragraph;
    }
    TFont font;
    TAlignment alignment = TAlignment::Left;
    bool autoSize = false;
    QRgb color = clWhite; // the box's fill
    // For reports of what the text loses: what it is (code page 936: the
    // heading of its column, the meaning of a label) and what a cut of it
    // does.
    std::string reportName;
    page::LossClass lossClass = page::LossClass::Figure;
};

// A text with a caption of its own (code page 936 bytes).
class TQRLabel : public TQRCustomLabel {
public:
    using TQRCustomLabel::TQRCustomLabel;
    std::string caption;
    // The caption is the layout's own, the same in every run; false for a
    // caption that the report fills from each job.
    bool captionFixed = true;
};

// A text that prints a column of its data set's current row.
class TQRDBText : public TQRCustomLabel {
public:
    using TQRCustomLabel::TQRCustomLabel;
    // Raised before the text is drawn, never for an empty value. The handler
    // may replace the value and set width; the width stays until set again.
    using PrintHandler = std::function<void(TQRDBText& sender, std::string& value)>;

    TRxMemoryData* dataSet = nullptr;
    std::string dataField;
    PrintHandler onPrint;
    // Set by OnPrint when the value it leaves is the last of the value that
    // prints and more of the value follows (lines the cell does not show);
    // cleared before each OnPrint.
    bool restDropped = false;
};

} // namespace mailsheet
