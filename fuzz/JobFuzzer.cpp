// Job bytes through the line store, field splitting, the statement tables,
// the report run, the PDF writer, the font subsetter and the spool file, as
// mailsheet-render makes a PDF of a job. Besides memory errors it checks what
// must hold for any job: one table row per balance or transaction record
// line, holding that line's fields cut to the column size; no error but the
// one for a record with too many fields, exactly when there is such a record;
// every page between the page header and footer; and the PDF as PdfCheck.cpp
// reads it back with qpdf. The input's length picks the kind of PDF.

#include "FuzzCheck.h"
#include "PdfCheck.h"

#include "boxes/TMeasuringForm.h"
#include "files/SpoolFile.h"
#include "jobfile/FieldSplitter.h"
#include "jobfile/JobLines.h"
#include "pdf/PdfWriter.h"
#include "pdf/Signature.h"
#include "render/JobHandOver.h"
#include "report/TfrmBillPrintJJJYDZD.h"
#include "text/Error.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailsheet::fuzz {
namespace {

constexpr int kFirstRecordLine = 4;
constexpr int kColumns = 40;
constexpr std::size_t kColumnSize = 300;
const std::string kSeparator = ",";
const std::string kQualifier = "\"";
const std::string kPassword = "F00012345678";

std::string pemOf(int (*write)(BIO*, const void*), const void* object)
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    check(bio && write(bio.get(), object) == 1, "cannot write the test key's PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, std::size_t(size));
}

// An ECDSA P-256 key and a certificate of its own, made once per process:
// the signature's bytes are not checked here (the tests verify them with
// pdfsig), what signing does to the file is.
std::shared_ptr<const pdf::Signer> testSigner()
{
    static const std::shared_ptr<const pdf::Signer> signer = [] {
        const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
        check(key && certificate, "cannot make the test key");
        X509_set_version(certificate.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
        X509_NAME* name = X509_get_subject_name(certificate.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
        X509_set_issuer_name(certificate.get(), name);
        X509_set_pubkey(certificate.get(), key.get());
        check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "cannot sign the test certificate");
        const std::string keyPem = pemOf(
            [](BIO* b, const void* k) {
                return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(const_cast<void*>(k)), nullptr, nullptr, 0,
                                                nullptr, nullptr);
            },
            key.get());
        const std::string certificatePem = pemOf(
            [](BIO* b, const void* c) { return PEM_write_bio_X509(b, static_cast<X509*>(const_cast<void*>(c))); },
            certificate.get());
        return std::make_shared<const pdf::Signer>(files::Secret(keyPem), certificatePem, "");
    }();
    return signer;
}

struct Record {
    char type;
    std::vector<std::string> fields;
};

// The balance (type 2) and transaction (type 3) records, in line order.
std::vector<Record> records(const JobLines& lines)
{
    std::vector<Record> found;
    for (int i = kFirstRecordLine; i < lines.count(); ++i) {
        const std::string line = lines.line(i);
        if (line.size() >= 2 && (line[1] == '2' || line[1] == '3'))
            found.push_back({line[1], splitFields(line, kSeparator, kQualifier, SplitMode::Table)});
    }
    return found;
}

// The table the first record of more than 40 fields stops at, if any.
std::optional<std::string> overfullTable(const std::vector<Record>& found)
{
    for (const Record& r : found)
        if (r.fields.size() > kColumns)
            return r.type == '2' ? "mdtTemp2" : "mdtTemp3";
    return std::nullopt;
}

void checkTable(const TRxMemoryData* table, const std::vector<Record>& found, char type)
{
    check(table != nullptr, "no table after preparation");
    int row = 0;
    for (const Record& r : found) {
        if (r.type != type)
            continue;
        if (row >= table->recordCount())
            fail(table->name() + ": fewer rows than records");
        for (int col = 0; col < kColumns; ++col) {
            const std::string& value = table->value(row, col);
            const std::string_view field =
                col < int(r.fields.size()) ? std::string_view(r.fields[std::size_t(col)]) : std::string_view();
            if (value.size() > kColumnSize || value != field.substr(0, kColumnSize))
                fail(table->name() + ": row " + std::to_string(row) + " column " + std::to_string(col + 1) +
                     " is not the record's field cut to 300 bytes");
        }
        ++row;
    }
    if (row != table->recordCount())
        fail(table->name() + ": more rows than records");
}

void checkPages(const std::vector<ShownPage>& pages)
{
    check(!pages.empty(), "no page");
    for (const ShownPage& page : pages) {
        check(page.bands.size() >= 2, "a page without header and footer");
        check(page.bands.front() == "QRBand9", "a page not starting with the page header");
        check(page.bands.back() == "QRBand8", "a page not ending with the page footer");
    }
}

} // namespace
} // namespace mailsheet::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mailsheet;
    using namespace mailsheet::fuzz;
    // The fitting handlers measure in the launcher form's boxes.
    static TMeasuringForm boxes;
    frmMailsheet = &boxes;

    JobLines lines;
    lines.setText(std::string_view(reinterpret_cast<const char*>(data), size));
    TfrmBillPrintJJJYDZD form;
    handOverJob(form, lines, kSeparator, kQualifier);
    const std::vector<Record> found = records(lines);
    const std::optional<std::string> overfull = overfullTable(found);

    // The input's length picks the kind of file: untagged (as before tags),
    // tagged, tagged PDF/A-1b (no object streams) or the e-statement profile;
    // one in eight of the tagged ones also signed (a Form element, the
    // signature last) and the plain tagged ones of those also encrypted
    // (object streams encrypted whole). The key derivation costs more than
    // the rest of an input, hence so few.
    pdf::Options options;
    static constexpr pdf::PdfA kLevels[] = {pdf::PdfA::None, pdf::PdfA::None, pdf::PdfA::A1b, pdf::PdfA::A2a};
    options.pdfa = kLevels[size % 4];
    options.tags = size % 4 != 0;
    options.pdfua = size % 4 == 3;
    const bool protect = size % 32 >= 29;
    const bool encrypted = protect && size % 4 == 1;
    if (protect) {
        options.signer = testSigner();
        options.signingTime = 0;
    }
    if (encrypted)
        options.encryption = pdf::Passwords{files::Secret(kPassword), {}};
    files::SpoolFile spool;
    pdf::PageWriter writer(&spool, options);
    PageRecorder recorder(writer);
    try {
        form.prepare(recorder);
    } catch (const Error& error) {
        check(overfull && error.what() == *overfull + ": Field 'c_col41' not found",
              std::string("unexpected error: ") + error.what());
        return 0;
    }
    check(!overfull, "a record of more than 40 fields was taken");
    checkTable(form.balanceTable(), found, '2');
    checkTable(form.tradeTable(), found, '3');
    checkPages(recorder.pages());
    std::string bytes;
    spool.readBack([&bytes](std::string_view piece) {
        bytes += piece;
        return true;
    });
    check(bytes.size() == spool.size(), "the spool file gives back other than was written");
    checkPdf(bytes, recorder.pages(), recorder.info(), encrypted ? kPassword : std::string());
    return 0;
}
