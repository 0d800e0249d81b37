/*
 * Checks how faces are opened by file path and index, and the outlines they hand out, using the
 * UMing collection installed on the machine. umingPath gets the file's path through Font::get, and
 * the tests then open the face directly. For the outline test a Recorder serves as the sink:
 * Face::outline drives it, and its contours and fault count are judged afterwards against the box
 * HarfBuzz reports for the same glyph.
 */
#include "fonts/Face.h"
#include "fonts/FaceImpl.h"
#include "fonts/Font.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace mailsheet;
using namespace mailsheet::fonts;

namespace {

std::string umingPath()
{
    return Font::get({"AR PL UMing CN"}, 9, false, Metrics::WholePixel).primaryFace().path();
}

struct Point {
    double x, y;
    bool operator==(const Point&) const = default;
};

// Records contours as their on-curve points, checking the sink's call order.
// (Control points may lie outside the glyph's box: it bounds the curves.)
struct Recorder : OutlineSink {
    std::vector<std::vector<Point>> contours;
    bool open = false;
    int orderFaults = 0;

    // A point outside an open contour is counted and dropped, since contours.back() is undefined
    // while no contour exists yet.
    void add(double x, double y)
    {
        if (!open)
            ++orderFaults;
        else
            contours.back().push_back({x, y});
    }
    void moveTo(double x, double y) override
    {
        if (open)
            ++orderFaults;
        // The start point is stored too, so a triangle drawn back to its start holds four entries,
        // the first equal to the last. A missing close is counted above, but the new contour still
        // begins.
        contours.push_back({{x, y}});
        open = true;
    }
    void lineTo(double x, double y) override { add(x, y); }
    void quadTo(double, double, double x, double y) override { add(x, y); }
    void cubicTo(double, double, double, double, double x, double y) override { add(x, y); }
    void close() override
    {
        if (!open)
            ++orderFaults;
        open = false;
    }
};

} // namespace

TEST(Face, OpensEveryFaceOfACollectionOnce)
{
    const std::string path = umingPath();
    auto first = Face::open(path, 0);
    auto third = Face::open(path, 2);
    EXPECT_EQ(first->familyName(), "AR PL UMing CN");
    EXPECT_EQ(third->familyName(), "AR PL UMing TW");
    EXPECT_EQ(third->postscriptName(), "UMingTW");
    EXPECT_EQ(third->index(), 2);
    EXPECT_FALSE(third->isBold());
    EXPECT_EQ(third->fileData().size(), first->fileData().size());
    EXPECT_NE(third->glyphIndex(U'中'), 0u);
    // Opening the same path and index again while third is held gives the same object, not a
    // second copy.
    EXPECT_EQ(Face::open(path, 2).get(), third.get());
}

TEST(Face, RefusesWhatIsNotAFont)
{
    const std::string notAFont = MAILSHEET_SOURCE_DIR "/CMakeLists.txt";
    const std::string cases[][2] = {
        {notAFont, "0"},
        {"/nonexistent/font.ttf", "0"},
        {umingPath(), "99"}, // past the last face of the collection
    };
    for (const auto& c : cases) {
        try {
            Face::open(c[0], std::stoi(c[1]));
            ADD_FAILURE() << c[0] << " opened";
        } catch (const Error& e) {
            // The message names the path alone, so a bad index reads the same as a missing file.
            EXPECT_EQ(std::string(e.what()), "Cannot open font " + c[0]);
        }
    }
}

TEST(Face, CjkOutlineIsClosedContoursInsideTheGlyphBox)
{
    auto face = Face::open(umingPath(), 0);
    const std::uint32_t glyph = face->glyphIndex(U'国');
    ASSERT_NE(glyph, 0u);
    hb_glyph_extents_t box{};
    ASSERT_TRUE(hb_font_get_glyph_extents(face->impl().hbFont, glyph, &box));

    Recorder rec;
    face->outline(glyph, rec);
    EXPECT_EQ(rec.orderFaults, 0);
    EXPECT_FALSE(rec.open);
    ASSERT_GE(rec.contours.size(), 2u); // 国 has an outer frame and strokes inside it

    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& contour : rec.contours) {
        ASSERT_GE(contour.size(), 3u);
        EXPECT_EQ(contour.front(), contour.back()); // closed back onto its start
        for (const Point& p : contour) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    // Font units with y up: the glyph's own box, which sits above the
    // baseline mostly and within the em.
    EXPECT_GE(minX, box.x_bearing);
    EXPECT_LE(maxX, box.x_bearing + box.width);
    EXPECT_LE(maxY, box.y_bearing);
    // HarfBuzz gives height as a negative number when y goes up, so the sum is the bottom edge:
    // 800 and -900 would give -100.
    EXPECT_GE(minY, box.y_bearing + box.height);
    EXPECT_GT(maxY, face->unitsPerEm() / 2);
    EXPECT_GT(maxX - minX, face->unitsPerEm() / 2);
}
