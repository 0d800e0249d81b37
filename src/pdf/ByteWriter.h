#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace mailsheet::pdf {

// Appends PDF tokens to a byte string. Numbers are written the short way a
// PDF reader expects (no exponent, no trailing zeros) without iostreams or
// locales, since content streams are written number by number.
class ByteWriter {
public:
    std::string& bytes() { return out_; }
    const std::string& bytes() const { return out_; }
    std::size_t size() const { return out_.size(); }
    void clear() { out_.clear(); }

    ByteWriter& operator<<(std::string_view s)
    {
        out_.append(s);
        return *this;
    }
    ByteWriter& operator<<(char c)
    {
        out_.push_back(c);
        return *this;
    }

    template<typename Int>
    ByteWriter& integer(Int value)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
        return *this;
    }

    // value rounded to `decimals` places (at most 9).
    ByteWriter& number(double value, int decimals = 4)
    {
        static constexpr std::int64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                                  1000000000};
        const std::int64_t scale = kScale[decimals];
        const double scaled = std::round(value * static_cast<double>(scale));
        if (!(std::fabs(scaled) < 9.0e15)) // out of range or not a number: nothing sensible to draw
            return integer(0);
        auto units = static_cast<std::int64_t>(scaled);
        if (units == 0)
            return *this << '0';
        if (units < 0) {
            out_.push_back('-');
            units = -units;
        }
        integer(units / scale);
        std::int64_t fraction = units % scale;
        if (fraction != 0) {
            int digits = decimals;
            while (fraction % 10 == 0) {
                fraction /= 10;
                --digits;
            }
            char buffer[10];
            for (int i = digits - 1; i >= 0; --i) {
                buffer[i] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            out_.push_back('.');
            out_.append(buffer, static_cast<std::size_t>(digits));
        }
        return *this;
    }

    // Four hexadecimal digits, as a two-byte character code in a hex string.
    ByteWriter& hex4(std::uint32_t value)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const char buffer[4] = {kDigits[(value >> 12) & 15], kDigits[(value >> 8) & 15], kDigits[(value >> 4) & 15],
                                kDigits[value & 15]};
        out_.append(buffer, 4);
        return *this;
    }

    ByteWriter& hexBytes(std::string_view data)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (const char c : data) {
            const auto b = static_cast<unsigned char>(c);
            out_.push_back(kDigits[b >> 4]);
            out_.push_back(kDigits[b & 15]);
        }
        return *this;
    }

private:
    std::string out_;
};

} // namespace mailsheet::pdf
