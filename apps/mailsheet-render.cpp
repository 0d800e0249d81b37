// mailsheet-render: renders statements to PDF (or PNG pages) without
// printing, for archives, e-mail delivery and checking jobs. Never deletes a
// job file.

#include "launcher/AppEnvironment.h"
#include "launcher/JobHandOver.h"
#include "launcher/JobLines.h"
#include "launcher/TfrmMailsheet.h"
#include "paint/PdfOutput.h"
#include "paint/PngOutput.h"
#include "report/StatementSettings.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Cp936.h"
#include "text/Error.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace mailsheet;

constexpr const char* kUsage =
    "usage: mailsheet-render [--separator C] [--qualifier C] [--picture FILE.bmp]\n"
    "                        [--png [--dpi N]] [--data] [-o OUT] JOB...\n"
    "\n"
    "Renders each statement job to a PDF. With one job, OUT is the PDF file\n"
    "(default: the job's path with .pdf); with several, OUT is a folder.\n"
    "\n"
    "  --separator C   field separator byte (default \",\")\n"
    "  --qualifier C   text qualifier byte (default '\"'); \"\" for none\n"
    "  --picture FILE  bitmap for the page footer (default: none)\n"
    "  --png           write PNG page images OUT-1.png, OUT-2.png, ... instead\n"
    "  --dpi N         resolution of PNG pages (default 150)\n"
    "  --data          print the header values and both tables of each job\n"
    "  -o OUT          output file or folder\n"
    "  -h, --help      show this text\n"
    "\n"
    "Exit status: 0 when every job was rendered, 1 when any failed, 2 for a\n"
    "usage error. Settings: mailsheet.ini beside the program ([Statement]).\n";

struct Options {
    std::string separator = ",";
    std::string qualifier = "\"";
    std::optional<QString> picture;
    QString out;
    bool png = false;
    bool data = false;
    int dpi = 150;
    QStringList jobs;
};

struct UsageError {
    std::string message;
};

std::string oneByte(const QString& value, const char* option, bool emptyAllowed)
{
    const std::string bytes = value.toLocal8Bit().toStdString();
    if (bytes.size() > 1 || (bytes.empty() && !emptyAllowed))
        throw UsageError{std::string(option) + " takes one character"};
    return bytes;
}

Options parse(const QStringList& args, bool& help)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw UsageError{a.toStdString() + " needs a value"};
            return args[++i];
        };
        if (a == "-h" || a == "--help") {
            help = true;
        } else if (a == "--separator") {
            o.separator = oneByte(value(), "--separator", false);
        } else if (a == "--qualifier") {
            o.qualifier = oneByte(value(), "--qualifier", true);
        } else if (a == "--picture") {
            o.picture = value();
        } else if (a == "-o") {
            o.out = value();
        } else if (a == "--png") {
            o.png = true;
        } else if (a == "--data") {
            o.data = true;
        } else if (a == "--dpi") {
            bool ok = false;
            o.dpi = value().toInt(&ok);
            if (!ok || o.dpi < 10 || o.dpi > 2400)
                throw UsageError{"--dpi takes a whole number from 10 to 2400"};
        } else if (a.startsWith('-') && a.size() > 1) {
            throw UsageError{"unknown option " + a.toStdString()};
        } else {
            o.jobs << a;
        }
    }
    if (!help && o.jobs.isEmpty())
        throw UsageError{"no job file given"};
    return o;
}

QString outputPath(const Options& o, const QString& job)
{
    const QFileInfo info(job);
    const QString name = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString extension = o.png ? QString() : QStringLiteral(".pdf");
    if (o.jobs.size() > 1) {
        const QDir folder(o.out.isEmpty() ? info.absolutePath() : o.out);
        return folder.filePath(name + extension);
    }
    if (!o.out.isEmpty())
        return o.out;
    return info.dir().filePath(name + extension);
}

void printData(const TfrmBillPrintJJJYDZD& form)
{
    const auto out = [](const std::string& bytes) { return cp936::toUnicode(bytes).toStdString(); };
    for (const char* name : {"qrlblReceiver", "qrlblAddress", "qrlblZipCode", "qrlblCustNameEx", "qrlblFundAcco1",
                             "qrlblBillTitle", "qrlblBillDate"}) {
        const auto* label = dynamic_cast<const TQRLabel*>(form.findElement(name));
        std::cout << "  " << name << ": " << out(label->caption) << '\n';
    }
    for (const TRxMemoryData* table : {form.balanceTable(), form.tradeTable()}) {
        std::cout << "  " << table->name() << " (" << table->recordCount() << " rows)\n";
        for (int row = 0; row < table->recordCount(); ++row) {
            std::cout << "    " << row + 1 << ':';
            for (int col = 0; col < static_cast<int>(table->fieldDefs().size()); ++col)
                if (!table->value(row, col).empty())
                    std::cout << ' ' << table->fieldDefs()[col].name << '=' << out(table->value(row, col));
            std::cout << '\n';
        }
    }
}

void renderJob(const Options& o, const QString& job, const StatementSettings& settings)
{
    JobLines lines;
    lines.loadFromFile(cp936::trimmed(job.toLocal8Bit().toStdString()));
    TfrmBillPrintJJJYDZD form(settings);
    handOverJob(form, lines, o.separator, o.qualifier);
    if (o.picture) {
        if (!QFileInfo(*o.picture).isFile())
            throw Error("Cannot open file " + o.picture->toStdString());
        loadStatementPicture(form, *o.picture);
    }
    if (o.data) {
        bool print = true;
        form.QuickRepBeforePrint(form, print);
        std::cout << job.toStdString() << '\n';
        printData(form);
        return;
    }
    const page::Document document = form.prepare();
    const QString target = outputPath(o, job);
    if (o.png) {
        for (const QString& written : writePngPages(document, target, o.dpi))
            std::cout << written.toStdString() << '\n';
    } else {
        writePdf(document, target, QFileInfo(job).completeBaseName());
        std::cout << target.toStdString() << '\n';
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Rendering never needs a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    prepareApplicationEnvironment();
    QApplication app(argc, argv);

    Options options;
    bool help = false;
    try {
        options = parse(QApplication::arguments(), help);
    } catch (const UsageError& e) {
        std::cerr << "mailsheet-render: " << e.message << "\n\n" << kUsage;
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    if (options.jobs.size() > 1 && !options.out.isEmpty() && !QDir().mkpath(options.out)) {
        std::cerr << "mailsheet-render: cannot create folder " << options.out.toStdString() << '\n';
        return 1;
    }

    // The launcher form is here for its measuring boxes, which the fitting
    // handlers reach through frmMailsheet; no launcher job runs.
    TfrmMailsheet launcher({}, QApplication::applicationDirPath());
    launcher.tmrAutoPrint.stop();
    frmMailsheet = &launcher;

    const StatementSettings settings =
        StatementSettings::fromIniFile(StatementSettings::iniPathBeside(QApplication::applicationDirPath()));
    int status = 0;
    for (const QString& job : options.jobs) {
        try {
            renderJob(options, job, settings);
        } catch (const std::exception& e) {
            std::cerr << job.toStdString() << ": " << errorBoxText(e.what()) << '\n';
            status = 1;
        }
    }
    return status;
}
