/*
 * Renders small statements signed with keys from a test PKI and has outside programs judge the
 * result, so the signing code is not checked against its own idea of correctness. A signer goes
 * into Options, the signed PDF is written to a temporary directory, and pdfsig, qpdf, the poppler
 * tools or openssl are run on it, with their printed text searched for fixed phrases. For the
 * openssl checks the signature and the bytes it covers are first cut out of the PDF. The remaining
 * tests need no PDF: they pin the errors for unusable keys and the choice and format of the
 * signing time.
 */
#include "pdf/Signature.h"

#include "pdf/PdfTestSupport.h"
#include "pdf/PdfWriter.h"
#include "support/TestPki.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace mailsheet::pdf {
namespace {

using namespace pdftest;
using testpki::pki;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// With withChain false the signer gets an empty chain, so the PDF carries nothing that links the
// signing certificate to the test root.
std::shared_ptr<const Signer> signerOf(const testpki::Signing& signing, bool withChain = true)
{
    return std::make_shared<const Signer>(files::readSecretFile(signing.key, 1 << 20), readBytes(signing.certificate),
                                          withChain ? readBytes(pki().intermediate) : std::string());
}

// The signer is built on the first call, inside a running test, and then shared. Returning a
// reference to the static lets callers keep references or pointers to it for the rest of the
// program.
const std::shared_ptr<const Signer>& rsaSigner()
{
    static const std::shared_ptr<const Signer> signer = signerOf(pki().rsa2048);
    return signer;
}

const std::shared_ptr<const Signer>& ecSigner()
{
    static const std::shared_ptr<const Signer> signer = signerOf(pki().ec256);
    return signer;
}

Options signedWith(std::shared_ptr<const Signer> signer)
{
    Options options;
    options.signer = std::move(signer);
    return options;
}

// pdfsig's report, with the test root as the only trusted certificate. Not
// -no-ocsp: poppler 22.12 then reports "Unknown issue" for any certificate
// (it reads a stale error); the test certificates name no OCSP responder, so
// nothing is asked of the network either way.
struct Verdict {
    bool valid = false;
    bool trusted = false;
    std::string report;
};

Verdict pdfsig(const std::string& path, const std::string& password = {})
{
    Verdict verdict;
    // TZ=UTC fixes the zone in which pdfsig prints the signing time, so a test can compare that
    // line with a constant on a machine in any zone.
    verdict.report = runCommand("TZ=UTC pdfsig -nssdir " + pki().nssDatabase
                                + (password.empty() ? "" : " -upw " + quoted(password)) + " " + path)
                         .output;
    // The two flags are independent: valid means the signature matches the bytes, trusted means
    // the certificate leads to the root in the NSS database. A signature can be valid and still
    // not trusted.
    verdict.valid = verdict.report.find("Signature Validation: Signature is Valid.") != std::string::npos;
    verdict.trusted = verdict.report.find("Certificate Validation: Certificate is Trusted.") != std::string::npos;
    return verdict;
}

void writeStreamed(const std::string& path, const page::Document& document, const Options& options)
{
    writeFile(path, options, [&](PageStream& out) {
        out.begin(document.paper);
        // The document is const, so each page is copied by the loop and the copy is moved into the
        // stream.
        for (page::Page page : document.pages)
            out.addPage(std::move(page));
        out.end(document.info);
    });
}

// The bytes /ByteRange names, and the signature in /Contents (its DER, cut
// to the length its header gives).
struct SignedParts {
    std::string signedBytes;
    std::string signature;
};

// For /ByteRange[0 a b c] the signed bytes are [0, a) and [b, b + c), and the gap between them is
// the hex string with its angle brackets. With a = 1000 and b = 9000, '<' is at 1000, the digits
// run from 1001 to 8998 and '>' is at 8999, which makes b - a - 2 = 7998 digits.
SignedParts signedPartsOf(const std::string& file)
{
    std::smatch range;
    EXPECT_TRUE(std::regex_search(file, range, std::regex(R"(/ByteRange\[0 (\d+) (\d+) (\d+)\])")));
    const std::size_t a = std::stoul(range[1]), b = std::stoul(range[2]), c = std::stoul(range[3]);
    // The second range has to end exactly at the end of the file, or there would be trailing bytes
    // the signature does not cover.
    EXPECT_EQ(b + c, file.size());
    SignedParts parts;
    parts.signedBytes = file.substr(0, a) + file.substr(b, c);
    EXPECT_EQ(file[a], '<');
    const std::string der = QByteArray::fromHex(QByteArray::fromStdString(file.substr(a + 1, b - a - 2))).toStdString();
    // 30 82 HH LL: a SEQUENCE with a two-byte length.
    EXPECT_EQ(der.substr(0, 2), std::string("\x30\x82"));
    // The length is big-endian and excludes the four header bytes, hence the 4 added below. 30 82
    // 07 D0 gives 0x07D0 = 2000, so the signature is 2004 bytes. The casts stop bytes from 0x80 up
    // being taken as negative where char is signed.
    const std::size_t length = (std::size_t(static_cast<unsigned char>(der[2])) << 8) | static_cast<unsigned char>(der[3]);
    parts.signature = der.substr(0, 4 + length);
    return parts;
}

// ---- readers ------------------------------------------------------------------------------

TEST(SignedPdf, ReadersFindItValidTrustedAndWholeWithEveryKeyAndWayOfWriting)
{
    TempDir dir;
    // The signer member is a reference, which is sound here because it binds to the function-local
    // statics and not to temporaries.
    const struct {
        const char* name;
        const std::shared_ptr<const Signer>& signer;
        bool large, encrypt, pdfa;
    } cases[] = {
        {"RSA", rsaSigner(), false, false, false},
        {"ECDSA", ecSigner(), false, false, false},
        {"RSA, streamed in pieces", rsaSigner(), true, false, false},
        {"ECDSA, streamed in pieces and encrypted", ecSigner(), true, true, false},
        {"RSA, encrypted", rsaSigner(), false, true, false},
        {"ECDSA, PDF/A", ecSigner(), false, false, true},
    };
    const std::string password = "880012345678";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const page::Document document = smallStatement(c.large);
        Options options = signedWith(c.signer);
        options.pdfa = c.pdfa ? PdfA::A1b : PdfA::None;
        if (c.encrypt)
            options.encryption = Passwords{files::Secret(password), {}};
        const std::string path = dir.file("signed.pdf");
        writeStreamed(path, document, options);
        const std::string pw = c.encrypt ? password : std::string();

        const Verdict verdict = pdfsig(path, pw);
        EXPECT_TRUE(verdict.valid) << verdict.report;
        EXPECT_TRUE(verdict.trusted) << verdict.report;
        // "Total document signed" is pdfsig's statement that the byte range spans the whole file,
        // which a valid signature alone does not show.
        for (const char* line : {"Signature Type: ETSI.CAdES.detached", "Signing Hash Algorithm: SHA-256",
                                 "Total document signed", "Signer Certificate Common Name: Mailsheet Test Signer"})
            EXPECT_NE(verdict.report.find(line), std::string::npos) << line << " in\n" << verdict.report;
        const CommandResult check =
            runCommand("qpdf --check" + (pw.empty() ? "" : " --password=" + pw) + " " + path);
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;

        // The same document rendered without signature or encryption is the reference: the text
        // extracted from both has to agree.
        const std::string plain = dir.file("plain.pdf");
        writeBytes(plain, render(document));
        EXPECT_EQ(runCommand("pdftotext " + (pw.empty() ? "" : "-upw " + pw + " ") + path + " -").output,
                  runCommand("pdftotext " + plain + " -").output);
        if (c.encrypt) {
            // R = 6 is the revision of the standard security handler that uses AES-256.
            const CommandResult shown = runCommand("qpdf --show-encryption --password=" + pw + " " + path);
            EXPECT_NE(shown.output.find("R = 6"), std::string::npos) << shown.output;
            EXPECT_EQ(readBytes(path).find(password), std::string::npos);
        }
        if (c.pdfa) {
            // The metadata and the output intent as the plain PDF/A file has them.
            const CommandResult meta = runCommand("pdfinfo -meta " + path);
            EXPECT_NE(meta.output.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos) << meta.output;
            EXPECT_NE(meta.output.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
            // QDF form writes streams uncompressed, and without object streams the dictionaries
            // are plain text too, so the names and the raw bytes of the colour profile can be
            // found by a simple search.
            const std::string qdf = dir.file("qdf.pdf");
            ASSERT_EQ(runCommand("qpdf --qdf --object-streams=disable " + path + " " + qdf).status, 0);
            const std::string body = readBytes(qdf);
            EXPECT_NE(body.find("/S /GTS_PDFA1"), std::string::npos);
            EXPECT_NE(body.find("/DestOutputProfile"), std::string::npos);
            EXPECT_NE(body.find(readBytes("/usr/share/color/icc/sRGB.icc")), std::string::npos);
            EXPECT_NE(runCommand("pdfinfo " + path).output.find("PDF/A-1b"), std::string::npos);
        }
    }
}

TEST(SignedPdf, OneChangedByteInEitherSignedRangeMakesItInvalid)
{
    TempDir dir;
    for (const auto* signer : {&rsaSigner(), &ecSigner()}) {
        const std::string bytes = render(smallStatement(), signedWith(*signer));
        const std::string path = dir.file("signed.pdf");
        writeBytes(path, bytes);
        // The untouched file has to pass first; otherwise the failures below would prove nothing
        // about the changed byte.
        ASSERT_TRUE(pdfsig(path).valid) << pdfsig(path).report;
        // The 5 skips the characters of "/ID[<", landing on the first hex digit of the file
        // identifier.
        const std::size_t id = bytes.rfind("/ID[<") + 5; // after the signature: the second range
        for (const std::size_t at : {bytes.find("(Mailsheet)") + 1, id}) {
            std::string changed = bytes;
            // The byte is replaced, not inserted, so offsets and the byte range stay correct. The
            // choice guarantees a real change: 'M' becomes 'A', an 'A' becomes 'B'. Both are hex
            // digits, so the identifier stays well formed.
            changed[at] = changed[at] == 'A' ? 'B' : 'A';
            writeBytes(path, changed);
            const Verdict verdict = pdfsig(path);
            EXPECT_FALSE(verdict.valid) << "byte " << at << "\n" << verdict.report;
            EXPECT_NE(verdict.report.find("Signature Validation: Digest Mismatch."), std::string::npos)
                << verdict.report;
        }
    }
}

// Integrity needs only the signing certificate, while trust needs the intermediate that joins it
// to the root.
TEST(SignedPdf, WithoutTheChainTheSignatureHoldsButTheCertificateIsNotTrusted)
{
    TempDir dir;
    const std::string path = dir.file("signed.pdf");
    writeBytes(path, render(smallStatement(), signedWith(signerOf(pki().ec256, false))));
    const Verdict verdict = pdfsig(path);
    EXPECT_TRUE(verdict.valid) << verdict.report;
    EXPECT_FALSE(verdict.trusted) << verdict.report;
}

// What the CMS holds, as openssl reads it: the three signed attributes and
// no signing time, the signing certificate's SHA-256 in signing-certificate-v2,
// the certificate and its chain; and it verifies over the signed bytes.
TEST(SignedPdf, IsADetachedCadesSignatureOverTheByteRange)
{
    TempDir dir;
    for (const testpki::Signing* signing : {&pki().rsa2048, &pki().ec256}) {
        const std::shared_ptr<const Signer> signer = signerOf(*signing);
        const SignedParts parts = signedPartsOf(render(smallStatement(), signedWith(signer)));
        // The bound the signer announces has to hold for the real signature. ECDSA signatures vary
        // by a few bytes from one signing to the next, as their DER integers do.
        EXPECT_LE(parts.signature.size(), signer->maxSignatureSize());
        const std::string der = dir.file("signature.der"), content = dir.file("content.bin");
        writeBytes(der, parts.signature);
        writeBytes(content, parts.signedBytes);

        // -binary keeps openssl from converting line endings, which would change the digest. Only
        // the root is given, so the intermediate has to come from the CMS itself. -purpose any
        // lifts the default demand for an S/MIME certificate.
        const CommandResult verify = runCommand("openssl cms -verify -binary -inform DER -in " + der + " -content "
                                                + content + " -CAfile " + pki().root + " -purpose any -out /dev/null");
        EXPECT_EQ(verify.status, 0) << verify.output;
        EXPECT_NE(verify.output.find("Verification successful"), std::string::npos) << verify.output;

        const std::string printed = runCommand("openssl cms -cmsout -print -inform DER -in " + der).output;
        for (const char* present : {"contentType", "messageDigest", "id-smime-aa-signingCertificateV2",
                                    "Mailsheet Test Issuing CA", "CN=Mailsheet Test Signer"})
            EXPECT_NE(printed.find(present), std::string::npos) << present << " in\n" << printed;
        EXPECT_EQ(printed.find("signingTime"), std::string::npos) << printed;
        // An absent eContent is what makes the signature detached: the signed bytes are not
        // repeated inside the CMS.
        EXPECT_NE(printed.find("eContent: <ABSENT>"), std::string::npos) << printed;

        // sha256sum prints 64 hex digits followed by a file name, so the cut keeps the digest
        // alone. It is in lower case, while asn1parse dumps octet strings in upper case, hence the
        // conversion before the search.
        const std::string certificate =
            runCommand("openssl x509 -outform DER -in " + signing->certificate + " | sha256sum").output.substr(0, 64);
        const std::string parsed = runCommand("openssl asn1parse -inform DER -in " + der).output;
        EXPECT_NE(parsed.find(QByteArray::fromStdString(certificate).toUpper().toStdString()), std::string::npos)
            << "no certHash " << certificate << " in\n" << parsed;
    }
}

// Only RSA is tested, since ECDSA normally draws a random value for each signature and two runs
// would differ.
TEST(SignedPdf, RsaSignaturesAreTheSameBytesForTheSameDocumentAndTime)
{
    Options options = signedWith(rsaSigner());
    // The time is fixed because two renders that read the clock could fall in different seconds.
    options.signingTime = 1700000000;
    const page::Document document = smallStatement();
    const std::string first = render(document, options);
    EXPECT_EQ(render(document, options), first);
    options.signingTime = 1700000001;
    EXPECT_NE(render(document, options), first);

    TempDir dir;
    const std::string path = dir.file("signed.pdf");
    writeBytes(path, first);
    EXPECT_NE(pdfsig(path).report.find("Signing Time: Nov 14 2023 22:13:20"), std::string::npos) << pdfsig(path).report;
}

// ---- keys -----------------------------------------------------------------------------------

TEST(Signer, RefusesKeysAndCertificatesItCannotSignWith)
{
    const auto& p = pki();
    // Each row names files, apart from an empty chain, which means none is given. The message is
    // compared in full, so a refusal for the wrong reason fails as well.
    const struct {
        const char* name;
        std::string key, certificate, chain, message;
    } cases[] = {
        {"RSA of 1024 bits", p.rsa1024.key, p.rsa1024.certificate, "",
         "The signing key is RSA of 1024 bits; at least 2048 are needed"},
        {"ECDSA on P-384", p.ec384.key, p.ec384.certificate, "", "The signing key is neither RSA nor ECDSA on P-256"},
        {"key with a passphrase", p.rsaWithPassphrase.key, p.rsaWithPassphrase.certificate, "",
         "The signing key is not a PEM private key without a passphrase"},
        {"a certificate as the key", p.ec256.certificate, p.ec256.certificate, "",
         "The signing key is not a PEM private key without a passphrase"},
        {"another key's certificate", p.ec256.key, p.rsa2048.certificate, "",
         "The signing certificate is not the signing key's"},
        {"the key as the certificate", p.ec256.key, p.ec256.key, "",
         "The signing certificate is not a PEM certificate"},
        {"the key as the chain", p.ec256.key, p.ec256.certificate, p.ec256.key,
         "The certificate chain holds no PEM certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Signer(files::Secret(readBytes(c.key)), readBytes(c.certificate), c.chain.empty() ? "" : readBytes(c.chain));
            // Reached only if the constructor accepts the input. An exception of another type is
            // not caught here and fails the test through the framework.
            ADD_FAILURE() << "taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(SigningTime, IsSourceDateEpochWhenSetElseTheClock)
{
    const char* kept = std::getenv("SOURCE_DATE_EPOCH");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string before = kept ? kept : "";
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    EXPECT_EQ(signingTime(), 1700000000);
    ::setenv("SOURCE_DATE_EPOCH", "soon", 1);
    // A value that is not a number falls back to the clock. The tolerance of 5 seconds covers the
    // time between the two clock readings.
    EXPECT_LE(std::abs(signingTime() - std::time(nullptr)), 5);
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_LE(std::abs(signingTime() - std::time(nullptr)), 5);
    // The variable is put back for later tests in this process; if it was unset before, the
    // unsetenv above has already restored that.
    if (kept)
        ::setenv("SOURCE_DATE_EPOCH", before.c_str(), 1);
    EXPECT_EQ(pdfDate(0), "D:19700101000000Z");
    // 1700000000 is 19675 days of 86400 seconds plus 80000 seconds, and 80000 seconds are 22 h 13
    // min 20 s. The Z marks UTC.
    EXPECT_EQ(pdfDate(1700000000), "D:20231114221320Z");
}

} // namespace
} // namespace mailsheet::pdf
