/*
 * Turns a font glyph's outline into a painter path, once per face and glyph. On a miss, glyphPath
 * hands a PathSink to the face, whose outline calls build the path with each y negated; the
 * finished path then moves into a static map that later calls read.
 */
#include "paint/GlyphPaths.h"

#include <map>
#include <utility>

namespace mailsheet {
namespace {

class PathSink : public fonts::OutlineSink {
public:
    explicit PathSink(QPainterPath& path) : path_(path) {}
    void moveTo(double x, double y) override { path_.moveTo(x, -y); }
    void lineTo(double x, double y) override { path_.lineTo(x, -y); }
    void quadTo(double cx, double cy, double x, double y) override { path_.quadTo(cx, -cy, x, -y); }
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override
    {
        path_.cubicTo(c1x, -c1y, c2x, -c2y, x, -y);
    }
    void close() override { path_.closeSubpath(); }

private:
    QPainterPath& path_;
};

} // namespace

const QPainterPath& glyphPath(const fonts::Face& face, std::uint32_t glyph)
{
    // Faces live for the whole process, so their address names them.
    static std::map<std::pair<const fonts::Face*, std::uint32_t>, QPainterPath> paths;
    const auto key = std::make_pair(&face, glyph);
    if (const auto found = paths.find(key); found != paths.end())
        return found->second;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    PathSink sink(path);
    face.outline(glyph, sink);
    // Map nodes stay put as others are added, so references handed out earlier remain valid.
    return paths.emplace(key, std::move(path)).first->second;
}

} // namespace mailsheet
