// Bytes as the settings file beside the program. Reading it never fails: a
// value is taken whole and printable, or the built-in one is kept with a
// warning that names the key; a file without any "=" sets nothing.

#include "FuzzCheck.h"

#include "report/StatementSettings.h"
#include "text/Cp936.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A value read is the bytes of one line, in code page 936, that convert to
// Unicode and back unchanged (what is printed is what the file said).
void checkValue(const std::string& value, const std::string& builtIn, const char* key, std::size_t inputSize)
{
    using namespace mailsheet;
    if (value == builtIn)
        return;
    fuzz::check(value.find('\n') == std::string::npos, std::string(key) + " spans lines");
    fuzz::check(value.size() <= inputSize, std::string(key) + " is longer than the file");
    fuzz::check(cp936::fromUnicode(cp936::toUnicode(value)) == value, std::string(key) + " does not print as read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mailsheet;
    using namespace mailsheet::fuzz;
    static InputFiles files;

    const QString path = files.write(data, size, ".ini");
    std::vector<std::string> warnings;
    const StatementSettings settings =
        StatementSettings::fromIniFile(path, [&warnings](const std::string& w) { warnings.push_back(w); });
    QFile::remove(path);

    const StatementSettings defaults = StatementSettings::defaults();
    checkValue(settings.firmWebAddress, defaults.firmWebAddress, "FirmWebAddress", size);
    checkValue(settings.servicePhone, defaults.servicePhone, "ServicePhone", size);
    check(warnings.size() <= 2, "more warnings than keys");
    for (const std::string& w : warnings) {
        const bool namesKey = w.find("] FirmWebAddress ") != std::string::npos || w.find("] ServicePhone ") != std::string::npos;
        const bool known = endsWith(w, " is not UTF-8 text; the built-in value is used") ||
                           endsWith(w, " has characters that cannot be printed; the built-in value is used");
        check(namesKey && known, "unexpected warning: " + w);
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find('=') == std::string_view::npos) {
        check(settings.firmWebAddress == defaults.firmWebAddress && settings.servicePhone == defaults.servicePhone,
              "a value set without an \"=\"");
        check(warnings.empty(), "a warning without any key");
    }
    return 0;
}
