#pragma once

// Builds statement jobs in memory and hands them to a report form the way the
// launcher does.

#include "jobfile/JobLines.h"
#include "render/JobHandOver.h"
#include "report/StatementSettings.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"

#include <map>
#include <string>
#include <vector>

namespace mailsheet::test {

inline std::string gbk(const char* utf8) { return cp936::fromUnicode(QString::fromUtf8(utf8)); }

// Fields in double quotes joined by commas.
inline std::string record(const std::vector<std::string>& fields)
{
    std::string line;
    for (const auto& f : fields)
        line += (line.empty() ? "\"" : ",\"") + f + "\"";
    return line;
}

// A header record of n fields, field k holding "h<k>".
inline std::string headerRecord(int n)
{
    std::vector<std::string> fields{"1"};
    for (int k = 2; k <= n; ++k)
        fields.push_back("h" + std::to_string(k));
    return record(fields);
}

// A record of n fields of the given type, field k holding "<tag><k>".
inline std::string tableRecord(char type, int n, const std::string& tag = "v")
{
    std::vector<std::string> fields{std::string(1, type)};
    for (int k = 2; k <= n; ++k)
        fields.push_back(tag + std::to_string(k));
    return record(fields);
}

// A record of n fields of the given type with the given fields (1-based,
// UTF-8) set and the others empty.
inline std::string recordWith(char type, int n, const std::map<int, const char*>& values)
{
    std::vector<std::string> fields(n);
    fields[0] = std::string(1, type);
    for (const auto& [field, utf8] : values)
        fields[field - 1] = gbk(utf8);
    return record(fields);
}

// A report form handed a job the way the launcher hands it.
struct Job {
    explicit Job(const std::vector<std::string>& lines,
                 const StatementSettings& settings = StatementSettings::defaults())
        : form(settings)
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\r\n";
        store.setText(text);
        handOverJob(form, store, ",", "\"");
    }
    void run()
    {
        bool print = true;
        form.QuickRepBeforePrint(form, print);
    }
    JobLines store;
    TfrmBillPrintJJJYDZD form;
};

} // namespace mailsheet::test
