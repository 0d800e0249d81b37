// Peak memory of preparing one job: the job file read into the line store,
// then BeforePrint (lines -> the two statement tables), as mailsheet-render
// does before its report run. With --through pages the report run follows
// (the page model of every page), with --through pdf the PDF in memory too,
// each stage with its own figure; with --through stream the report run hands
// each page to the PDF writer as it is finished, which writes it to a file
// (the way the programs print and render). Prints one line; bench/memory.sh
// runs it beside mailsheet-render on large jobs.
//
//     bench_memory [--through tables|pages|pdf|stream] [--separator C] [--qualifier C] JOB

#include "boxes/TMeasuringForm.h"
#include "jobfile/JobLines.h"
#include "pdf/PdfWriter.h"
#include "render/JobHandOver.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Error.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace mailsheet;

// The process's resident high-water mark so far, in KiB (0 when unknown).
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

double mib(long kib) { return double(kib) / 1024.0; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string job, separator = ",", qualifier = "\"", through = "tables";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--separator" || arg == "--qualifier" || arg == "--through") && i + 1 < argc)
            (arg == "--separator" ? separator : arg == "--qualifier" ? qualifier : through) = argv[++i];
        else
            job = arg;
    }
    if (job.empty() || (through != "tables" && through != "pages" && through != "pdf" && through != "stream")) {
        std::cerr << "usage: bench_memory [--through tables|pages|pdf|stream] [--separator C] [--qualifier C] JOB\n";
        return 2;
    }
    struct stat info {};
    const long jobBytes = ::stat(job.c_str(), &info) == 0 ? long(info.st_size) : -1;

    TMeasuringForm boxes;
    frmMailsheet = &boxes;
    try {
        const long startKiB = peakKiB();
        const auto t0 = std::chrono::steady_clock::now();
        JobLines lines;
        lines.loadFromFile(job);
        const long linesKiB = peakKiB();
        const auto t1 = std::chrono::steady_clock::now();

        TfrmBillPrintJJJYDZD form;
        handOverJob(form, lines, separator, qualifier);
        bool print = true;
        form.QuickRepBeforePrint(form, print);
        const long preparedKiB = peakKiB();
        const auto t2 = std::chrono::steady_clock::now();

        const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
        std::printf("job %.1f MB, %d lines, %d + %d rows | peak RSS: at start %.0f MiB, lines read %.0f MiB "
                    "(%.2f s), tables filled %.0f MiB (%.2f s)",
                    double(jobBytes) / 1e6, lines.count(), form.balanceTable()->recordCount(),
                    form.tradeTable()->recordCount(), mib(startKiB), mib(linesKiB), seconds(t1 - t0),
                    mib(preparedKiB), seconds(t2 - t1));
        if (through == "stream") {
            const std::string path = job + ".stream.pdf";
            const int pages = pdf::writeFile(path, {}, [&](PageStream& out) { form.prepare(out); });
            struct stat written {};
            ::stat(path.c_str(), &written);
            ::unlink(path.c_str());
            const auto t3 = std::chrono::steady_clock::now();
            std::printf(", %d pages streamed to a PDF file of %.1f MB %.0f MiB (%.2f s)", pages,
                        double(written.st_size) / 1e6, mib(peakKiB()), seconds(t3 - t2));
        } else if (through != "tables") {
            // The report run prepares the tables afresh, as every print does.
            const page::Document document = form.prepare();
            const auto t3 = std::chrono::steady_clock::now();
            std::printf(", %zu pages laid out %.0f MiB (%.2f s)", document.pages.size(), mib(peakKiB()),
                        seconds(t3 - t2));
            if (through == "pdf") {
                const std::string bytes = pdf::render(document);
                const auto t4 = std::chrono::steady_clock::now();
                std::printf(", PDF of %.1f MB in memory %.0f MiB (%.2f s)", double(bytes.size()) / 1e6,
                            mib(peakKiB()), seconds(t4 - t3));
            }
        }
        std::printf(" | bound 4 x job + 100 MB = %.0f MiB\n", (4.0 * double(jobBytes) + 100e6) / 1048576.0);
    } catch (const Error& e) {
        std::cerr << job << ": " << e.what() << '\n';
        frmMailsheet = nullptr;
        return 1;
    }
    frmMailsheet = nullptr;
    return 0;
}
