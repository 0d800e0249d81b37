#pragma once

#include <QImage>
#include <QString>

#include <string>

namespace mailsheet {

// The most pixels a bitmap may have (4000 × 4000): the footer square is
// under 50 mm wide, and a decoded picture costs four bytes a pixel.
constexpr long long kMaxBitmapPixels = 16'000'000;

// Reads a bitmap file (path as bytes). Nothing there, or a folder: a null
// image. Its header is checked against the file before decoding: the pixel
// data must start within the file, the rows an uncompressed bitmap declares
// must all be there, and no bitmap may have more than kMaxBitmapPixels. That
// failing, or anything else that is not a readable bitmap (a pipe or device
// included), throws Error "Bitmap image is not valid".
QImage readBitmapFile(const std::string& path);

// The path (bytes) of the statement picture in folder: JJJYDZD.bmp when an
// entry of that name is there; else an entry whose name differs from it
// only in the case of its letters (JJJYDZD.BMP, jjjydzd.bmp: files copied from
// a file system that ignores case keep whatever case they were given), the
// first in byte order when there are several (upper case before lower case),
// which a line on standard error then names; else JJJYDZD.bmp, which is not
// there. What the path holds is for readBitmapFile to judge.
std::string statementPicturePath(const QString& folder);

} // namespace mailsheet
