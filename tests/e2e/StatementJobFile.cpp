/*
 * Turns the values of a StatementJobFile into the bytes of a job file. Three helpers give sparse
 * maps from field number to value, and record() expands each into one line. bytes() puts the lines
 * in order and converts the whole text to code page 936 last.
 */
#include "e2e/StatementJobFile.h"

#include "text/Cp936.h"

#include <QStringList>

#include <map>

namespace mailsheet::e2e {
namespace {

using Fields = std::map<int, QString>; // field number (from 1) -> value

// Walks the numbers, not the map: an absent field comes out empty but qualified, and an entry
// above fieldCount is dropped. With fieldCount 3 and only field 2 set to x, the line is "","x","".
// A qualifier inside a value is written undoubled.
QString record(const Fields& values, int fieldCount, char separator, char qualifier)
{
    const QString q(QChar::fromLatin1(qualifier));
    QStringList fields;
    for (int n = 1; n <= fieldCount; ++n) {
        const auto value = values.find(n);
        fields << q + (value == values.end() ? QString() : value->second) + q;
    }
    return fields.join(QChar::fromLatin1(separator));
}

Fields header(const StatementJobFile& job)
{
    return {{1, "1"},
            {4, job.customerName},
            {5, QStringLiteral("广东省深圳市福田区福华一路88号")},
            {6, "518048"},
            {7, job.customerName},
            {10, "F00012345678"},
            {34, QStringLiteral("明远基金管理有限公司客户对账单")},
            {35, "END"}};
}

Fields balance(const StatementJobFile& job)
{
    // Dates as launching programs write them: "2026-11-30" is wider than
    // its cell and would print cut.
    return {{1, "2"},         {2, "110022"},      {3, job.fundName},     {5, QStringLiteral("红利再投资")},
            {6, "12345.67"},  {10, "3.2150"},     {12, "39691.33"},      {13, job.balanceAgency},
            {17, job.unpaidIncome}, {20, "20261130"}};
}

// Field 28 is the highest set here, so a smaller transactionFields loses it.
Fields transaction(const StatementJobFile& job)
{
    return {{1, "3"},          {7, "20261103"},  {9, QStringLiteral("申购")}, {11, job.fundName},
            {13, "10000.00"},  {14, "3101.26"},    {15, "15.00"},            {16, "3.2198"},
            {17, QStringLiteral("直销")}, {28, QStringLiteral("成功")}};
}

} // namespace

std::string StatementJobFile::bytes() const
{
    QStringList lines{QStringLiteral("JJJYDZD")};
    if (mode) {
        lines << *mode << periodStart << periodEnd << record(header(*this), 35, separator, qualifier)
              << record(balance(*this), balanceFields, separator, qualifier)
              << record(transaction(*this), transactionFields, separator, qualifier);
    }
    // join() only separates lines, so the last line end is added here.
    return cp936::fromUnicode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

QString StatementJobFile::printedPeriod() const
{
    return QStringLiteral("对账单起止日期：") + periodStart + QLatin1Char('-') + periodEnd;
}

} // namespace mailsheet::e2e
