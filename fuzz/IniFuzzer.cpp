// Bytes as the settings file beside the program. Reading it never fails: a
// value is taken whole and printable, or the built-in one is kept with a
// warning that names the key; a file without any "=" sets nothing, and says
// so once.

#include "FuzzCheck.h"

#include "report/StatementSettings.h"
#include "text/Cp936.h"

#include <QFile>

#include <cstddef>
#include <iterator>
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
    // One warning at most per key, and one for the firm texts left unset.
    static const char* const kKeys[] = {"[Statement] FirmWebAddress ", "[Statement] ServicePhone ",
                                        "[Statement] FirmName ",       "[Printer] Queue ",
                                        "[Printer] Copies ",           "[Printer] Sides ",
                                        "[Printer] Media ",            "[Printer] InputSlot ",
                                        "[Printer] WaitLimit ",        "[Picture] Path ",
                                        "[Statement] Strict "};
    static const char* const kEndings[] = {
        " is not UTF-8 text; the built-in value is used",
        " has characters that cannot be printed; the built-in value is used",
        " is not UTF-8 text; it is ignored",
        " is not a positive whole number; 1 is used",
        " is not a whole number of seconds; 300 is used",
        "; one-sided is used",
        "; off is used",
        "; the built-in value is used",
        "; the built-in values are used",
    };
    check(warnings.size() <= std::size(kKeys) + 1, "more warnings than keys");
    int unsetWarnings = 0;
    for (const std::string& w : warnings) {
        const bool unset = w.find(" not set") != std::string::npos;
        unsetWarnings += unset;
        bool namesKey = unset && w.find("[Statement] ") != std::string::npos;
        for (const char* key : kKeys)
            namesKey = namesKey || w.find(key) != std::string::npos;
        bool known = false;
        for (const char* ending : kEndings)
            known = known || endsWith(w, ending);
        check(namesKey && known, "unexpected warning: " + w);
    }
    check(unsetWarnings <= 1, "the unset firm texts warned about more than once");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find('=') == std::string_view::npos) {
        check(settings.firmWebAddress == defaults.firmWebAddress && settings.servicePhone == defaults.servicePhone,
              "a value set without an \"=\"");
        check(warnings.size() == 1 && unsetWarnings == 1, "a file without any key does not say that nothing is set");
    }
    return 0;
}
