#include "text/Cp936.h"

#include <QList>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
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

// The whole text through the converter: one U+FFFD per refused byte, so a
// stray lead byte costs only itself.
QString convertWithIconv(std::string_view bytes)
{
    const iconv_t cd = decoder();
    if (!cd)
        return QString(static_cast<qsizetype>(bytes.size()), QChar::ReplacementCharacter);
    std::string utf8;
    utf8.reserve(bytes.size() * 3 / 2);
    convertAll(cd, bytes, utf8, [](std::string& out) {
        out += "\xEF\xBF\xBD";
        return std::size_t{1};
    });
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// What the converter makes of a byte of 0x80 or above where it stands: one
// UTF-16 unit and the bytes it takes. The code page keeps no state and has
// no character longer than two bytes, so the answer depends only on the byte
// and the one after it; each thread asks the converter once per byte and
// pair it meets and keeps the answer.
class Decoder {
public:
    struct Character {
        char16_t unit = 0;
        std::uint8_t length = 0; // bytes taken; kWholeText: convert the whole text instead
    };
    static constexpr std::uint8_t kWholeText = 0xFF;

    // The character that starts at bytes[at], a byte of 0x80 or above.
    Character at(std::string_view bytes, std::size_t at)
    {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        std::unique_ptr<Row>& row = rows_[byte - 0x80];
        if (!row)
            row = std::make_unique<Row>(ask(bytes.substr(at, 1)));
        if (row->alone.outcome != Outcome::Incomplete)
            return row->alone.character; // taken or refused alone, whatever follows
        if (at + 1 == bytes.size())
            return kReplacement; // a lead byte cut off at the end
        Answer& pair = row->withNext[static_cast<unsigned char>(bytes[at + 1])];
        if (pair.outcome == Outcome::NotAsked)
            pair = ask(bytes.substr(at, 2));
        return pair.outcome == Outcome::Incomplete ? Character{0, kWholeText} : pair.character;
    }

private:
    enum class Outcome : std::uint8_t { NotAsked, Decided, Incomplete };
    struct Answer {
        Outcome outcome = Outcome::NotAsked;
        Character character;
    };
    struct Row {
        explicit Row(Answer alone) : alone(alone) {}
        Answer alone;                    // the byte at the end of a text
        std::array<Answer, 256> withNext; // the byte followed by another, when alone it is incomplete
    };

    static constexpr Character kReplacement{0xFFFD, 1};

    // The converter's answer for the one or two bytes of input: the first
    // character and the bytes it took, a refusal (U+FFFD, one byte, as
    // convertWithIconv gives it), or Incomplete when it wants more input.
    static Answer ask(std::string_view input)
    {
        const iconv_t cd = decoder();
        if (!cd)
            return {Outcome::Decided, {0, kWholeText}};
        char* in = const_cast<char*>(input.data()); // iconv's signature; it never writes input
        std::size_t inLeft = input.size();
        char utf8[16];
        char* out = utf8;
        std::size_t outLeft = sizeof utf8;
        const std::size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        const int err = errno;
        const std::size_t taken = input.size() - inLeft;
        const QString text = QString::fromUtf8(utf8, static_cast<qsizetype>(sizeof utf8 - outLeft));
        if (taken == 0 && text.isEmpty())
            return err == EINVAL && rc == static_cast<std::size_t>(-1) ? Answer{Outcome::Incomplete, {}}
                                                                        : Answer{Outcome::Decided, kReplacement};
        // One byte, or a whole pair, made exactly one UTF-16 unit: anything
        // else is left to the converter.
        if (text.size() == 1 && !text.front().isSurrogate() && taken > 0)
            return {Outcome::Decided, {text.front().unicode(), static_cast<std::uint8_t>(taken)}};
        return {Outcome::Decided, {0, kWholeText}};
    }

    std::array<std::unique_ptr<Row>, 128> rows_;
};

} // namespace

std::string_view trimmedView(std::string_view bytes)
{
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    while (begin < end && isBlankOrControl(static_cast<unsigned char>(bytes[begin])))
        ++begin;
    while (end > begin && isBlankOrControl(static_cast<unsigned char>(bytes[end - 1])))
        --end;
    return bytes.substr(begin, end - begin);
}

std::string trimmed(std::string_view bytes)
{
    return std::string(trimmedView(bytes));
}

QString toUnicode(std::string_view bytes)
{
    // Most values of a statement are numbers and dates: bytes below 0x80 are
    // ASCII in this code page and need no converter.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    thread_local Decoder decoder;
    // Every byte makes at most one UTF-16 unit.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            *out++ = byte;
            ++i;
            continue;
        }
        const Decoder::Character c = decoder.at(bytes, i);
        if (c.length == Decoder::kWholeText)
            return convertWithIconv(bytes);
        *out++ = c.unit;
        i += c.length;
    }
    text.truncate(out - reinterpret_cast<char16_t*>(text.data()));
    return text;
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
