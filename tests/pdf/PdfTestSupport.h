#pragma once

#include "engine/PageModel.h"
#include "fonts/Face.h"

#include <memory>
#include <string>
#include <vector>

namespace mailsheet::pdftest {

inline constexpr const char* kUming = "/usr/share/fonts/truetype/arphic/uming.ttc"; // face 0: AR PL UMing CN
inline constexpr const char* kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
inline constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<const fonts::Face> uming();
std::shared_ptr<const fonts::Face> microHei();
std::shared_ptr<const fonts::Face> dejaVu();

// A folder of its own under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct CommandResult {
    int status = -1;
    std::string output; // standard output and error
};
CommandResult runCommand(const std::string& command);

// The lines of a command's output with something on them, trimmed.
std::vector<std::string> nonEmptyLines(const std::string& text);

// One font as pdffonts lists it.
struct FontListing {
    std::string name;          // subset tag + name
    std::string type;          // "CID TrueType"
    std::string encoding;
    std::string flags;         // emb, sub and uni run together: "yesyesyes"
};
// pdffonts' listing of the PDF at path; empty when pdffonts fails.
std::vector<FontListing> listFonts(const std::string& path);

void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

// Shapes text[from, to) with face as the layout does: one glyph per
// character, advances in whole layout pixels (one more for synthetic bold),
// clusters indexing the whole text.
fonts::GlyphRun shapeRun(const std::shared_ptr<const fonts::Face>& face, double emPx, const QString& text, int from,
                         int to, bool emboldened = false);

// A one-face text item whose first glyph sits at origin (mm).
page::Text textItem(const std::shared_ptr<const fonts::Face>& face, double emPx, const QString& text, QPointF origin,
                    bool emboldened = false, QRgb color = qRgb(0, 0, 0));

// A statement-like document of two pages (Chinese and Latin text, a title,
// author, subject and keywords). Large: a picture of noise on page 2 that
// no compression shrinks, so the file is several megabytes and a streamed
// writer hands it on in several pieces before it ends.
page::Document smallStatement(bool large = false);

} // namespace mailsheet::pdftest
