#include "text/Cp936.h"

#include <QList>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>
#include <vector>

namespace mailsheet::cp936 {

namespace {

constexpr bool isBlankOrControl(unsigned char c) { return c <= 32; }

// glibc knows the code page under several names; the first that opens wins.
constexpr const char* kCodePageNames[] = {"CP936", "GBK", "WINDOWS-936"};

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle openConverter(const char* to, const char* from)
{
    const iconv_t cd = iconv_open(to, from);
    return cd == reinterpret_cast<iconv_t>(-1) ? IconvHandle{} : IconvHandle{cd};
}

IconvHandle openCodePage(bool toCodePage, const char* other)
{
    for (const char* name : kCodePageNames) {
        IconvHandle cd = toCodePage ? openConverter(name, other) : openConverter(other, name);
        if (cd)
            return cd;
    }
    return {};
}

// Runs iconv over the whole input. When the input holds something the
// converter refuses (an invalid, cut or unmappable sequence), onBad appends a
// replacement to the output and returns how many input bytes to step over.
template <typename OnBad>
void convertAll(iconv_t cd, std::string_view input, std::string& output, OnBad onBad)
{
    std::vector<char> buffer(4096);
    char* in = const_cast<char*>(input.data()); // iconv's signature; it never writes input
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        const int err = errno;
        output.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1) || err == E2BIG)
            continue;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const std::size_t skip = std::min(onBad(output), inLeft);
        in += skip;
        inLeft -= skip;
    }
}

// Opening a converter costs more than converting a cell value, so each thread
// keeps one per direction, reset to its initial state for every use.
iconv_t reset(iconv_t cd)
{
    if (cd)
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

iconv_t decoder()
{
    thread_local const IconvHandle cd = openCodePage(false, "UTF-8");
    return reset(cd.get());
}

iconv_t encoder()
{
    thread_local const IconvHandle cd = openCodePage(true, "UTF-32LE");
    return reset(cd.get());
}

} // namespace

std::string trimmed(std::string_view bytes)
{
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    while (begin < end && isBlankOrControl(static_cast<unsigned char>(bytes[begin])))
        ++begin;
    while (end > begin && isBlankOrControl(static_cast<unsigned char>(bytes[end - 1])))
        --end;
    return std::string(bytes.substr(begin, end - begin));
}

QString toUnicode(std::string_view bytes)
{
    // Most values of a statement are numbers and dates: bytes below 0x80 are
    // ASCII in this code page and need no converter.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const iconv_t cd = decoder();
    if (!cd)
        return QString(static_cast<qsizetype>(bytes.size()), QChar::ReplacementCharacter);
    std::string utf8;
    utf8.reserve(bytes.size() * 3 / 2);
    // One U+FFFD per refused byte, so a stray lead byte costs only itself.
    convertAll(cd, bytes, utf8, [](std::string& out) {
        out += "\xEF\xBF\xBD";
        return std::size_t{1};
    });
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string fromUnicode(const QString& text)
{
    // UTF-32 input makes every character four bytes, so an unmappable one is
    // skipped whole.
    const QList<uint> ucs4 = text.toUcs4();
    std::string input;
    input.reserve(static_cast<std::size_t>(ucs4.size()) * 4);
    for (const uint cp : ucs4)
        for (int shift = 0; shift < 32; shift += 8)
            input += static_cast<char>((cp >> shift) & 0xFF);

    const iconv_t cd = encoder();
    if (!cd)
        return std::string(static_cast<std::size_t>(ucs4.size()), '?');
    std::string result;
    convertAll(cd, input, result, [](std::string& out) {
        out += '?';
        return std::size_t{4};
    });
    return result;
}

} // namespace mailsheet::cp936
