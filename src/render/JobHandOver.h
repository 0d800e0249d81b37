#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace mailsheet {

class JobLines;
class TfrmBillPrintJJJYDZD;

// Hands a loaded job to the report form: separator, qualifier, the period
// (lines 2 and 3, untrimmed), the job lines and the record range. Fails first,
// as requireStatementFonts does, when a face the statement needs is missing.
void handOverJob(TfrmBillPrintJJJYDZD& form, const JobLines& lines, const std::string& separator,
                 const std::string& qualifier);

// The fund account the statement of these lines prints, as handOverJob()
// would have the report read it.
std::string fundAccountOf(const JobLines& lines, const std::string& separator, const std::string& qualifier);

// Throws Error `No font for "宋体" is installed (install fonts-arphic-uming)`
// when neither a face the statement names nor its stand-in is installed.
void requireStatementFonts();

// Loads every font the form prints with, failing as requireStatementFonts.
void loadStatementFonts(const TfrmBillPrintJJJYDZD& form);

// Clears the statement picture, then loads it from a bitmap file when that
// file exists (see readBitmapFile; the path is bytes). Throws Error "Bitmap
// image is not valid" for a file that is not a readable bitmap.
void loadStatementPicture(TfrmBillPrintJJJYDZD& form, const std::string& bitmapPath);
void loadStatementPicture(TfrmBillPrintJJJYDZD& form, const QString& bitmapPath);

// The error box's text: a full stop is added unless the message is empty or
// ends in a byte not above ".".
std::string errorBoxText(std::string_view message);

} // namespace mailsheet
