// The statement picture: a bitmap is checked against its own header before it
// is decoded, so a cut or inflated file fails the job instead of printing
// black or taking hundreds of megabytes.

#include "render/BitmapFile.h"
#include "render/JobHandOver.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mailsheet {
namespace {

// A bitmap file's bytes as Qt writes them: 24-bit for RGB32, 8-bit with a
// palette for Indexed8, 1-bit for Mono.
std::string bmp(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    if (format == QImage::Format_Indexed8) {
        image.setColorCount(256);
        for (int i = 0; i < 256; ++i)
            image.setColor(i, qRgb(i, 255 - i, 0));
        image.fill(200);
    } else if (format == QImage::Format_Mono) {
        image.setColorCount(2);
        image.setColor(0, qRgb(0, 0, 0));
        image.setColor(1, qRgb(255, 255, 255));
        image.fill(1);
    } else {
        image.fill(QColor(0, 0, 255));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "BMP"));
    return bytes.toStdString();
}

void put32(std::string& bytes, std::size_t at, std::int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

std::int32_t get32(const std::string& bytes, std::size_t at)
{
    std::int32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Header fields (file header, then BITMAPINFOHEADER).
constexpr std::size_t kPixelOffset = 10;
constexpr std::size_t kWidth = 18;
constexpr std::size_t kHeight = 22;
constexpr std::size_t kCompression = 30;
constexpr std::size_t kImageSize = 34;

std::string cutShort(std::string bytes)
{
    bytes.pop_back();
    return bytes;
}

std::string offsetPastEnd(std::string bytes)
{
    put32(bytes, kPixelOffset, std::int32_t(bytes.size() + 16));
    return bytes;
}

std::string topDown(std::string bytes)
{
    put32(bytes, kHeight, -get32(bytes, kHeight));
    return bytes;
}

// An 8-bit run-length bitmap of 5700 × 5700 whose data is only "end of
// bitmap": 1.1 KB on disk, 32 million pixels when decoded.
std::string hugeRunLength()
{
    std::string bytes = bmp(4, 4, QImage::Format_Indexed8);
    bytes.resize(std::size_t(get32(bytes, kPixelOffset)));
    bytes += std::string("\x00\x01", 2);
    put32(bytes, kWidth, 5700);
    put32(bytes, kHeight, 5700);
    put32(bytes, kCompression, 1); // RLE8
    put32(bytes, kImageSize, 2);
    put32(bytes, 2, std::int32_t(bytes.size()));
    return bytes;
}

struct BitmapCase {
    const char* name;
    std::function<std::string()> bytes;
    int width; // 0: not a valid bitmap
    int height;
    QRgb corner = 0; // the top left pixel of a valid one
};

void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }

const BitmapCase kBitmapCases[] = {
    {"rgb_with_row_padding", [] { return bmp(9, 3, QImage::Format_RGB32); }, 9, 3, qRgb(0, 0, 255)},
    {"indexed", [] { return bmp(5, 7, QImage::Format_Indexed8); }, 5, 7, qRgb(200, 55, 0)},
    {"one_bit", [] { return bmp(13, 2, QImage::Format_Mono); }, 13, 2, qRgb(255, 255, 255)},
    {"top_down", [] { return topDown(bmp(6, 4, QImage::Format_RGB32)); }, 6, 4, qRgb(0, 0, 255)},
    {"sixteen_million_pixels", [] { return bmp(4000, 4000, QImage::Format_Mono); }, 4000, 4000, qRgb(255, 255, 255)},

    {"pixel_data_cut_short", [] { return cutShort(bmp(9, 3, QImage::Format_RGB32)); }, 0, 0},
    {"one_bit_cut_short", [] { return cutShort(bmp(13, 2, QImage::Format_Mono)); }, 0, 0},
    {"top_down_cut_short", [] { return cutShort(topDown(bmp(6, 4, QImage::Format_RGB32))); }, 0, 0},
    {"pixel_offset_past_the_end", [] { return offsetPastEnd(bmp(9, 3, QImage::Format_RGB32)); }, 0, 0},
    {"run_length_of_32_million_pixels", hugeRunLength, 0, 0},
    {"more_than_sixteen_million_pixels", [] { return bmp(4001, 4000, QImage::Format_Mono); }, 0, 0},
    {"header_only", [] { return bmp(9, 3, QImage::Format_RGB32).substr(0, 30); }, 0, 0},
    {"empty_file", [] { return std::string(); }, 0, 0},
    {"text", [] { return std::string("not a picture\n"); }, 0, 0},
};

class StatementPicture : public ::testing::TestWithParam<BitmapCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString write(const std::string& bytes) const
    {
        const QString path = dir.filePath(QStringLiteral("JJJYDZD.bmp"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    QTemporaryDir dir;
    TfrmBillPrintJJJYDZD form;
};

TEST_P(StatementPicture, LoadsOnlyWhatTheHeaderPromises)
{
    const BitmapCase& c = GetParam();
    const QString path = write(c.bytes());
    form.QRImage2->picture = QImage(1, 1, QImage::Format_RGB32); // from an earlier job
    if (c.width == 0) {
        try {
            loadStatementPicture(form, path);
            ADD_FAILURE() << "loaded a picture of " << form.QRImage2->picture.width() << " x "
                          << form.QRImage2->picture.height();
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is not valid");
        }
        return;
    }
    loadStatementPicture(form, path);
    const QImage& picture = form.QRImage2->picture;
    EXPECT_EQ(picture.size(), QSize(c.width, c.height));
    EXPECT_EQ(picture.pixel(0, 0) | 0xFF000000u, c.corner);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatementPicture, ::testing::ValuesIn(kBitmapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatementPictureFile, MissingFileOrFolderMeansNoPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::mkdir(QFile::encodeName(dir.filePath("folder.bmp")).constData(), 0755), 0);
    TfrmBillPrintJJJYDZD form;
    for (const char* name : {"missing.bmp", "folder.bmp"}) {
        form.QRImage2->picture = QImage(1, 1, QImage::Format_RGB32);
        loadStatementPicture(form, dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(form.QRImage2->picture.isNull()) << name;
    }
}

// A pipe in the picture's place is not a bitmap file. A writer is waiting on
// it with a valid bitmap, so reading it would load that picture; it must not
// be read at all.
TEST(StatementPictureFile, PipeIsNotABitmap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray pipePath = QFile::encodeName(dir.filePath(QStringLiteral("JJJYDZD.bmp")));
    ASSERT_EQ(::mkfifo(pipePath.constData(), 0600), 0);
    const std::string valid = bmp(9, 3, QImage::Format_RGB32);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(pipePath.constData(), O_WRONLY);
        if (fd >= 0 && ::write(fd, valid.data(), valid.size()) == ssize_t(valid.size()))
            ::_exit(0);
        ::_exit(1);
    }

    TfrmBillPrintJJJYDZD form;
    EXPECT_THROW(loadStatementPicture(form, QFile::decodeName(pipePath)), Error);
    EXPECT_TRUE(form.QRImage2->picture.isNull());

    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

// The picture's name in whatever case the file was copied with: the exact
// name first, then the first case variant in byte order, named on standard
// error when there are several. Entries that only contain the name are no
// variants of it.
TEST(StatementPictureFile, NameMatchesInAnyCaseExactFirst)
{
    struct Case {
        std::vector<const char*> entries;
        const char* chosen;
        const char* note; // standard error; empty: nothing
    };
    const Case cases[] = {
        {{}, "JJJYDZD.bmp", ""},
        {{"JJJYDZD.BMP"}, "JJJYDZD.BMP", ""},
        {{"jjjydzd.bmp", "JJJYDZD.bmp.old", "xJJJYDZD.bmp"}, "jjjydzd.bmp", ""},
        {{"jjjydzd.bmp", "JJJYDZD.BMP", "JJJYDZD.bmp"}, "JJJYDZD.bmp", ""},
        {{"jjjydzd.bmp", "Jjjydzd.Bmp", "JJJYDZD.BMP"}, "JJJYDZD.BMP",
         ": JJJYDZD.BMP, Jjjydzd.Bmp, jjjydzd.bmp all stand for JJJYDZD.bmp; JJJYDZD.BMP is used\n"},
        {{"JJJYDZD.BM", "JJJYDZD.bmpx"}, "JJJYDZD.bmp", ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        std::string listed;
        for (const char* entry : c.entries) {
            QFile file(dir.filePath(QString::fromLatin1(entry)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            listed += std::string(entry) + " ";
        }
        ::testing::internal::CaptureStderr();
        const std::string path = statementPicturePath(dir.path());
        const std::string note = ::testing::internal::GetCapturedStderr();
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        EXPECT_EQ(path, folder + "/" + c.chosen) << listed;
        EXPECT_EQ(note, *c.note ? folder + c.note : std::string()) << listed;
    }
}

// A picture copied under another case prints; so does a folder of the exact
// name stand for no picture, as before.
TEST(StatementPictureFile, VariantIsLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string bytes = bmp(5, 4, QImage::Format_RGB32);
    QFile file(dir.filePath(QStringLiteral("jjjydzd.BMP")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    TfrmBillPrintJJJYDZD form;
    loadStatementPicture(form, statementPicturePath(dir.path()));
    EXPECT_EQ(form.QRImage2->picture.size(), QSize(5, 4));

    ASSERT_EQ(::mkdir(QFile::encodeName(dir.filePath("JJJYDZD.bmp")).constData(), 0755), 0);
    loadStatementPicture(form, statementPicturePath(dir.path()));
    EXPECT_TRUE(form.QRImage2->picture.isNull()) << "the folder of the exact name comes first";
}

} // namespace
} // namespace mailsheet
