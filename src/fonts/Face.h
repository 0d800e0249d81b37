#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mailsheet::fonts {

// Receives a glyph outline in font units, y pointing up. Every contour starts
// with moveTo and ends with close.
class OutlineSink {
public:
    virtual ~OutlineSink() = default;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void quadTo(double cx, double cy, double x, double y) = 0;
    virtual void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
    virtual void close() = 0;
};

// One face of an installed font file. A face is loaded once per process and
// never changes afterwards, so runs, page models and painters share it. Not
// thread-safe: a process renders on one thread.
class Face {
public:
    // Loads face `index` of the font file at path (a collection holds several).
    // Throws Error "Cannot open font <path>" when the file is not a usable font.
    static std::shared_ptr<const Face> open(const std::string& path, int index = 0);

    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    const std::string& path() const;
    int index() const;
    // The whole file as mapped into memory, every face of a collection included.
    std::string_view fileData() const;

    const std::string& familyName() const;
    const std::string& postscriptName() const;
    bool isBold() const; // the face's own style

    int unitsPerEm() const;
    int ascender() const;  // font units above the baseline (the OS/2 Windows ascent when present)
    int descender() const; // font units below the baseline, positive

    std::uint32_t glyphIndex(char32_t c) const; // 0 when the face has no glyph for c
    int advance(std::uint32_t glyph) const;      // unhinted advance, font units
    void outline(std::uint32_t glyph, OutlineSink& sink) const;

    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    explicit Face(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace mailsheet::fonts
