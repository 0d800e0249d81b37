#pragma once

#include <QString>

#include <optional>
#include <string>

namespace mailsheet::e2e {

// One customer's statement job as a launching program writes it: code page
// 936, CR LF line ends, each field enclosed in the qualifier and the fields
// of a record joined by the separator. One header, one balance and one
// transaction record.
struct StatementJobFile {
    // Line 1, the output mode; nullopt: the file ends after line 0.
    std::optional<QString> mode = QStringLiteral("0");
    QString periodStart = QStringLiteral("2026年11月01日");
    QString periodEnd = QStringLiteral("2026年11月30日");
    QString customerName = QStringLiteral("张三丰");
    QString fundName = QStringLiteral("明远成长混合");
    // Balance values that fit their cells unless a test makes them longer.
    QString unpaidIncome = QStringLiteral("0.00");
    QString balanceAgency = QStringLiteral("直销");
    char separator = ',';
    char qualifier = '"';
    int balanceFields = 20;     // more than 40 is more than the table holds
    int transactionFields = 28; // likewise

    std::string bytes() const;

    // The period as the statement prints it.
    QString printedPeriod() const;
};

} // namespace mailsheet::e2e
