// E-statements: each PDF encrypted with its customer's password and signed
// with the firm's key, read back by qpdf, poppler and pdfsig against a test
// PKI; the secrets never show outside the files that hold them.

#include "apps/RenderCliSupport.h"
#include "support/TestPki.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace mailsheet {
namespace {

using namespace rendercli;
using testpki::pki;

// Spelled as UTF-8 bytes, so the value does not hang on the encoding the compiler assumes for the
// source. The last escape ends at the hyphen; a hex digit straight after it would be read as part
// of the escape.
const std::string kChinesePassword = "\xE5\xAF\x86\xE7\xA0\x81-7"; // 密码-7

// The helpers write inputs into the test's folder and return their paths, so that calls can stand
// inside argument lists; the reading helpers run outside tools and judge their output or exit
// code.
class EStatements : public RenderCli {
protected:
    // Plain joining keeps a slash at the end of the name, which makes an output path a folder:
    // at("plain/") receives one.pdf inside it.
    std::string at(const std::string& name) const { return root() + "/" + name; }

    // A statement of the fund account `account` (the sample job prints F00055554444).
    std::string job(const std::string& name, const std::string& account)
    {
        // Only the first match is replaced. Were the sample's account missing, find() would give
        // npos and replace() would throw, so a changed sample stops the test instead of rendering
        // the wrong account. The tests pass accounts of 12 characters too, which keeps the job's
        // length.
        std::string bytes = statementJob(1);
        bytes.replace(bytes.find("F00055554444"), 12, account);
        return writeRawJob(at(name), bytes);
    }

    // The mode is set by chmod after the write because the mode of a newly created file depends on
    // the umask. The default is private to the owner, as the renderer demands of files with
    // secrets; a test passes another mode to be refused.
    std::string secretFile(const std::string& name, const std::string& bytes, mode_t mode = 0600)
    {
        writeBytes(at(name), bytes);
        ::chmod(at(name).c_str(), mode);
        return at(name);
    }

    // Holds what a hand-edited file may hold: a byte order mark, both kinds of line end, an empty
    // line, spaces around an account and an account no job uses. F00000000003 is left out on
    // purpose: the first test needs an account without a password.
    std::string passwords()
    {
        // The literal is split after the byte order mark because F is a hex digit: written
        // together, it would be taken into the \xBF escape.
        return secretFile("passwords.tsv", "\xEF\xBB\xBF" "F00000000001\tPw-one 1\r\n\r\n"
                                           " F00000000002 \t" + kChinesePassword + "\n"
                                           "F00000000009\tunused\n");
    }

    static std::vector<std::string> signing(const testpki::Signing& s)
    {
        return {"--sign-key", s.key, "--sign-cert", s.certificate, "--sign-chain", pki().intermediate};
    }

    // The arguments are bytes, not QStrings, so passwords and paths reach the program unconverted.
    // The list is taken by value, since the program's own path is put in front and callers go on
    // using theirs.
    RawRun render(std::vector<std::string> args, const std::vector<std::string>& env = {})
    {
        args.insert(args.begin(), QFile::encodeName(kProgram).toStdString());
        return runBytes(args, env);
    }

    // UTC makes the times that pdfsig prints comparable with the ones a test formats through
    // gmtime_r, whatever the machine's time zone.
    static RawRun tool(std::vector<std::string> args) { return runBytes(std::move(args), {"TZ=UTC"}); }

    // The exit code is dropped, so a PDF that does not open gives empty text. A caller that
    // compares two texts must first make sure that one of them holds something.
    static std::string textOf(const std::string& pdf, const std::string& password = {})
    {
        std::vector<std::string> args{"/usr/bin/pdftotext"};
        if (!password.empty())
            args.insert(args.end(), {"-upw", password});
        args.insert(args.end(), {pdf, "-"});
        return tool(args).out;
    }

    // The certificate database is named explicitly, so trust is judged by the test PKI and not by
    // what the user's own database holds.
    static std::string pdfsig(const std::string& pdf, const std::string& password = {})
    {
        std::vector<std::string> args{"/usr/bin/pdfsig", "-nssdir", pki().nssDatabase};
        if (!password.empty())
            args.insert(args.end(), {"-upw", password});
        args.push_back(pdf);
        return tool(args).out;
    }

    // Three separate findings: the signature fits the signed bytes, the certificate leads to a
    // trusted one, and the signed range covers the whole file. Any of them can fail while the
    // others hold.
    static void expectValidAndTrusted(const std::string& report)
    {
        EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
        EXPECT_NE(report.find("Certificate Validation: Certificate is Trusted."), std::string::npos) << report;
        EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    }

    // qpdf exits with 0 only when it has neither errors nor warnings, so a PDF that merely needs
    // repair fails here too. For an encrypted PDF the password is needed, or the check ends before
    // the content.
    static void expectChecked(const std::string& pdf, const std::string& password = {})
    {
        std::vector<std::string> args{"/usr/bin/qpdf", "--check"};
        if (!password.empty())
            args.push_back("--password=" + password);
        args.push_back(pdf);
        const RawRun check = tool(args);
        EXPECT_EQ(check.exitCode, 0) << pdf << "\n" << check.out << check.err;
        EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
    }

    // The decrypted copy is thrown away and only the exit code counts. qpdf opens an unencrypted
    // PDF whatever password it is given, so true for an empty password means that a reader is
    // asked for none.
    static bool opens(const std::string& pdf, const std::string& password)
    {
        return tool({"/usr/bin/qpdf", "--decrypt", "--password=" + password, pdf, "/dev/null"}).exitCode == 0;
    }
};

// One worker takes the three jobs as one window, their keys made before the
// first; three take them one at a time.
TEST_F(EStatements, EachOpensWithItsAccountsPasswordOnlyIsSignedAndTheJobWithoutOneFails)
{
    // The third account has no line in passwords(), so its job has to fail while the other two are
    // still written.
    const std::vector<std::string> jobs = {job("one.job", "F00000000001"), job("two.job", "F00000000002"),
                                           job("three.job", "F00000000003")};
    // The same job without a password or signature gives the text that the encrypted PDF is
    // compared with below.
    const RawRun plain = render({"-q", "-o", at("plain/"), jobs[0]});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::string plainText = textOf(at("plain/one.pdf"));
    // Without this, two failed text extractions would compare as equal, both being empty.
    ASSERT_NE(plainText.find("F00000000001"), std::string::npos);
    for (const std::string workers : {"1", "3"}) {
        SCOPED_TRACE("-j " + workers);
        // Each pass has its own folder, so the second cannot pass on PDFs left by the first.
        const std::string out = at("out-" + workers);
        std::vector<std::string> args{"-j", workers, "--passwords", passwords(), "--manifest", "-o", out};
        for (const std::string& a : signing(pki().ec256))
            args.push_back(a);
        args.insert(args.end(), jobs.begin(), jobs.end());
        const RawRun run = render(args);
        // One failed job makes the exit code 1 even though the other two PDFs are complete.
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(jobs[2] + ": Fund account F00000000003 has no password in " + at("passwords.tsv")),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out + "/three.pdf"))) << "a plain PDF by mistake";

        // Each PDF is paired with its own password and the other customer's, which must not open
        // it.
        const struct {
            std::string pdf, password, other;
        } opened[] = {{out + "/one.pdf", "Pw-one 1", kChinesePassword}, {out + "/two.pdf", kChinesePassword, "Pw-one 1"}};
        for (const auto& o : opened) {
            SCOPED_TRACE(o.pdf);
            const RawRun shown = tool({"/usr/bin/qpdf", "--show-encryption", "--password=" + o.password, o.pdf});
            // P is a signed 32-bit set of flags: -1340 is 0xFFFFFAC4, where the bits for printing
            // (4), accessibility (512) and high resolution (2048) are set and the one for
            // modifying (8) is clear. The lines that follow check the same choices in qpdf's
            // words.
            for (const char* line : {"R = 6", "P = -1340", "print high resolution: allowed",
                                     "extract for accessibility: allowed", "modify anything: not allowed",
                                     "stream encryption method: AESv3"})
                EXPECT_NE(shown.out.find(line), std::string::npos) << line << " in\n" << shown.out;
            EXPECT_TRUE(opens(o.pdf, o.password));
            // The empty password stands for a reader that asks for none; the last one belongs to
            // an account in the file that no job uses.
            for (const std::string& wrong : {std::string(), o.other, std::string("unused")})
                EXPECT_FALSE(opens(o.pdf, wrong)) << "opens with '" << wrong << "'";
            expectChecked(o.pdf, o.password);
            expectValidAndTrusted(pdfsig(o.pdf, o.password));
            const std::string bytes = readBytes(o.pdf);
            for (const std::string& secret : {std::string("Pw-one 1"), kChinesePassword, std::string("unused")})
                EXPECT_EQ(bytes.find(secret), std::string::npos) << "a password in the PDF";
            // Looked for outside the signature's /Contents: a signature whose hex
            // ends in F, and the zeros that pad its place, read as the account.
            std::string outsideSignature = bytes;
            // The opening bracket picks the signature's hex string: a page's /Contents is normally
            // a reference such as "5 0 R" and does not match.
            const std::size_t contents = outsideSignature.find("/Contents <");
            ASSERT_NE(contents, std::string::npos);
            outsideSignature.erase(contents, outsideSignature.find('>', contents) - contents);
            // The eleven characters that all three accounts share, so one search finds any of
            // them.
            EXPECT_EQ(outsideSignature.find("F0000000000"), std::string::npos) << "the account in the clear";
        }
        // Encrypting and signing must leave the printed text exactly as in the plain PDF.
        EXPECT_EQ(textOf(out + "/one.pdf", "Pw-one 1"), plainText);
        EXPECT_NE(textOf(out + "/two.pdf", kChinesePassword).find("F00000000002"), std::string::npos);

        const std::string manifest = readBytes(out + "/manifest-0-of-1.jsonl");
        for (const std::string& shown : {run.out, run.err, manifest})
            for (const std::string& secret : {std::string("Pw-one 1"), kChinesePassword, std::string("unused")})
                EXPECT_EQ(shown.find(secret), std::string::npos) << "a password in\n" << shown;
        // The failed job has a line too, and its encrypted and signed fields must be true like the
        // others'; only the status tells it apart.
        for (const std::string& line : lines(manifest)) {
            const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            EXPECT_TRUE(entry["encrypted"].toBool()) << line;
            EXPECT_TRUE(entry["signed"].toBool()) << line;
            // Both sides are booleans, so this checks two directions at once: the lines of the
            // first two jobs say "ok", and the line naming three.job must not.
            EXPECT_EQ(entry["status"].toString() == "ok", !line.empty() && line.find("three.job") == std::string::npos)
                << line;
        }
    }
    expectJobsKept();
}

TEST_F(EStatements, TheOwnerPasswordOfItsFileOpensEveryPdf)
{
    const std::string one = job("one.job", "F00000000001");
    // The file ends in a newline but the password given to qpdf below does not: the line end is
    // not part of the password.
    const std::string owner = secretFile("owner.txt", "Firm owner PW\n");
    const RawRun run = render({"-q", "--passwords", passwords(), "--owner-password-file", owner, "-o", at("one.pdf"), one});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RawRun shown = tool({"/usr/bin/qpdf", "--show-encryption", "--password=Firm owner PW", at("one.pdf")});
    // The customer's password would open the PDF as well, so qpdf has to say which of the two it
    // recognised.
    EXPECT_NE(shown.out.find("Supplied password is owner password"), std::string::npos) << shown.out;
    EXPECT_EQ(readBytes(at("one.pdf")).find("Firm owner PW"), std::string::npos);
}

TEST_F(EStatements, FilesWithSecretsThatOthersCanReadOrThatAreWrongStopTheRunBeforeAnyPdf)
{
    const std::string one = job("one.job", "F00000000001");
    // A private copy of a good key, for the case with another key's certificate: neither the
    // file's mode nor the key itself may be what stops that run.
    const std::string key = secretFile("key.pem", readBytes(pki().ec256.key));
    // Each case has one thing wrong. The modes 0640, 0604 and 0644 give read access to the group,
    // to others and to both, so a check of just one of the bits would let a case through. The
    // files are written while the table is built, each under its own name.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"passwords readable by the group", {"--passwords", secretFile("group.tsv", "F00000000001\tx\n", 0640)},
         "File " + at("group.tsv") + " can be read by others than its owner; make it private: chmod 600 "
             + at("group.tsv")},
        {"owner password readable by all",
         {"--passwords", passwords(), "--owner-password-file", secretFile("owner.txt", "o\n", 0644)},
         "File " + at("owner.txt") + " can be read by others than its owner; make it private: chmod 600 "
             + at("owner.txt")},
        {"key readable by others", {"--sign-key", secretFile("open.pem", readBytes(pki().ec256.key), 0604), "--sign-cert",
                                    pki().ec256.certificate},
         "File " + at("open.pem") + " can be read by others than its owner; make it private: chmod 600 "
             + at("open.pem")},
        {"a line without a tab", {"--passwords", secretFile("notab.tsv", "F00000000001\tgood\nF00000000002 hidden-pw\n")},
         "Passwords file " + at("notab.tsv") + ", line 2: no tab between the account and the password"},
        {"an account twice", {"--passwords", secretFile("twice.tsv", "A1\tpw-a\nA1\tpw-b\n")},
         "Passwords file " + at("twice.tsv") + ", line 2: account A1 is given twice"},
        {"a password SASLprep would change", {"--passwords", secretFile("nfkc.tsv", "A1\tcaf\xC3\xA9\n")},
         "Passwords file " + at("nfkc.tsv") + ", line 1: the password holds a character other than ASCII letters,"
                                              " digits, punctuation, spaces and Chinese characters"},
        {"an RSA key of 1024 bits", {"--sign-key", secretFile("small.pem", readBytes(pki().rsa1024.key)), "--sign-cert",
                                     pki().rsa1024.certificate},
         "Cannot sign with " + at("small.pem") + " and " + pki().rsa1024.certificate
             + ": The signing key is RSA of 1024 bits; at least 2048 are needed"},
        {"another key's certificate", {"--sign-key", key, "--sign-cert", pki().rsa2048.certificate},
         "Cannot sign with " + key + " and " + pki().rsa2048.certificate
             + ": The signing certificate is not the signing key's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", at("out.pdf"), one});
        const RawRun run = render(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("mailsheet-render: " + c.message), std::string::npos) << run.err;
        // Parts of the passwords in the faulty files: a message may name the file, line and
        // account but not quote the line. The last is the ASCII start of the accented password,
        // found however the rest would be printed.
        for (const char* secret : {"hidden-pw", "pw-a", "pw-b", "caf"})
            EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(at("out.pdf"))));
    }
}

// These mistakes show from the options alone and exit with 2, unlike the unusable files above,
// which exit with 1. The files named here exist, so the combination is what is refused.
TEST_F(EStatements, OptionsThatCannotGoTogetherAreUsageErrors)
{
    const std::string one = job("one.job", "F00000000001");
    const std::string book = passwords();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--pdfa", "--passwords", book},
         "PDF/A forbids encryption: not --pdfa with --passwords (render the archive and the e-mailed statements in two"
         " runs)"},
        {{"--pdfa=2a", "--pdfua", "--passwords", book},
         "PDF/A forbids encryption: not --pdfa with --passwords (render the archive and the e-mailed statements in two"
         " runs)"},
        {{"--sign-key", pki().ec256.key}, "--sign-key and --sign-cert go together"},
        {{"--sign-cert", pki().ec256.certificate}, "--sign-key and --sign-cert go together"},
        {{"--sign-chain", pki().intermediate}, "--sign-chain is for --sign-key"},
        {{"--owner-password-file", book}, "--owner-password-file is for --passwords"},
        {{"--png", "--passwords", book}, "--passwords and --sign-key are for PDFs: not with --png or --data"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(one);
        const RawRun run = render(args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        // rfind() from position 0 matches only at the start, so the message has to be the whole
        // first line of standard error.
        EXPECT_EQ(run.err.rfind("mailsheet-render: " + c.message + "\n", 0), 0u) << run.err;
    }
}

// The standards of the tags go with the e-statements' options: PDF/UA with
// encryption (it allows it when screen readers may extract the text), PDF/A
// with a signature; the files are tagged, declare their parts and verify.
TEST_F(EStatements, TaggedStandardsGoWithPasswordsAndSignatures)
{
    const std::string one = job("one.job", "F00000000001");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string password;
        std::vector<const char*> metadata;
    } cases[] = {
        {"PDF/UA encrypted and signed", {"--pdfua", "--passwords", passwords()}, "Pw-one 1", {"<pdfuaid:part>1<"}},
        {"the e-statement profile signed", {"--pdfa=2a", "--pdfua"}, "",
         {"<pdfaid:part>2<", "<pdfaid:conformance>A<", "<pdfuaid:part>1<"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        for (const std::string& a : signing(pki().ec256))
            args.push_back(a);
        args.insert(args.end(), {"-q", "-o", at("standard.pdf"), one});
        const RawRun run = render(args);
        // Both cases write the same standard.pdf. Stopping here keeps the checks below from
        // reading the PDF of the case before.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string pdf = at("standard.pdf");
        // Opens without a password exactly when the case gives none, so a PDF left unencrypted by
        // mistake fails as well.
        EXPECT_EQ(opens(pdf, ""), c.password.empty());
        expectChecked(pdf, c.password);
        expectValidAndTrusted(pdfsig(pdf, c.password));
        std::vector<std::string> info{"/usr/bin/pdfinfo"};
        if (!c.password.empty())
            info.insert(info.end(), {"-upw", c.password});
        info.push_back(pdf);
        EXPECT_NE(tool(info).out.find("Tagged:          yes"), std::string::npos) << tool(info).out;
        // Goes in after the program's name, ahead of any password and the PDF, so the list of the
        // first call serves again.
        info.insert(info.begin() + 1, "-meta");
        const std::string meta = tool(info).out;
        for (const char* part : c.metadata)
            EXPECT_NE(meta.find(part), std::string::npos) << part << " in\n" << meta;
    }
}

// Signed with RSA at SOURCE_DATE_EPOCH, a PDF (PDF/A too) is the same bytes
// every run; an encrypted one never is.
// A certificate that is not valid when the run signs (the clock, or
// SOURCE_DATE_EPOCH) would make every signature one readers report
// invalid: the run stops before any PDF.
TEST_F(EStatements, ACertificateNotValidAtTheSigningTimeStopsTheRun)
{
    const std::string one = job("one.job", "F00000000001");
    // The messages go on with a date that depends on when the test certificates were made, so only
    // the words before it are compared, and " UTC" is looked for by itself.
    const struct {
        const char* name;
        const char* epoch;
        const char* message;
    } cases[] = {
        {"expired", "SOURCE_DATE_EPOCH=4102444800", ": The signing certificate expired on "},            // 2100
        {"not yet valid", "SOURCE_DATE_EPOCH=946684800", ": The signing certificate is valid only from "}, // 2000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = signing(pki().ec256);
        args.insert(args.end(), {"-o", at("out.pdf"), one});
        const RawRun run = render(args, {c.epoch});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" UTC"), std::string::npos) << run.err;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(at("out.pdf"))));
    }
}

TEST_F(EStatements, SignedPdfsAreTheSameBytesEveryRunAtTheSameSourceDateEpoch)
{
    const std::string one = job("one.job", "F00000000001");
    // A fixed moment in the test certificates' life (made today, for ten
    // years): the start of tomorrow, UTC.
    const std::time_t tomorrow = (std::time(nullptr) / 86400 + 1) * 86400;
    // The division drops the seconds of the current day: 1700000000 / 86400 is 19675, and 19676 *
    // 86400 is 1700006400, the next midnight. It lies after the certificates' start at whatever
    // hour they were made.
    const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=" + std::to_string(tomorrow)};
    char signedAt[32];
    std::tm utc{};
    gmtime_r(&tomorrow, &utc);
    // Written in the form in which pdfsig prints the signing time, so the two can be compared as
    // text.
    std::strftime(signedAt, sizeof signedAt, "%b %d %Y %H:%M:%S", &utc);
    for (const bool pdfa : {false, true}) {
        SCOPED_TRACE(pdfa ? "PDF/A" : "PDF");
        // An RSA key, because ECDSA signatures usually take a fresh random number each time and
        // would differ between runs.
        std::vector<std::string> args = signing(pki().rsa2048);
        if (pdfa)
            args.push_back("--pdfa");
        std::vector<std::string> first = args, second = args;
        first.insert(first.end(), {"-q", "-o", at("first.pdf"), one});
        second.insert(second.end(), {"-q", "-o", at("second.pdf"), one});
        ASSERT_EQ(render(first, epoch).exitCode, 0);
        ASSERT_EQ(render(second, epoch).exitCode, 0);
        // Compared inside EXPECT_TRUE so that a failure does not print two whole PDFs. The outputs
        // have different names, so a file name written into the PDF would show up here.
        EXPECT_TRUE(readBytes(at("first.pdf")) == readBytes(at("second.pdf")));
        const std::string report = pdfsig(at("first.pdf"));
        EXPECT_NE(report.find(std::string("Signing Time: ") + signedAt), std::string::npos) << report;
        EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
        expectChecked(at("first.pdf"));
        if (pdfa) {
            EXPECT_NE(tool({"/usr/bin/pdfinfo", at("first.pdf")}).out.find("PDF/A-1b"), std::string::npos);
            EXPECT_NE(tool({"/usr/bin/pdfinfo", "-meta", at("first.pdf")}).out.find("<pdfaid:part>1</pdfaid:part>"),
                      std::string::npos);
        }
    }
    // Unsigned, so that the difference expected below comes from the encryption alone: a fixed
    // SOURCE_DATE_EPOCH must not fix its random values.
    const std::vector<std::string> encrypted = {"-q", "--passwords", passwords(), "-o"};
    std::vector<std::string> a = encrypted, b = encrypted;
    a.insert(a.end(), {at("a.pdf"), one});
    b.insert(b.end(), {at("b.pdf"), one});
    ASSERT_EQ(render(a, epoch).exitCode, 0);
    ASSERT_EQ(render(b, epoch).exitCode, 0);
    EXPECT_FALSE(readBytes(at("a.pdf")) == readBytes(at("b.pdf")));
}

TEST_F(EStatements, TheSettingsSigningKeySignsAndAHalfOfItStopsTheRun)
{
    const std::string one = job("one.job", "F00000000001");
    QDir().mkpath(QString::fromStdString(at("keys")));
    writeBytes(at("keys/cert.pem"), readBytes(pki().rsa2048.certificate));
    writeBytes(at("keys/chain.pem"), readBytes(pki().intermediate));
    // Written as a secret file because the key must be private to its owner here too; the
    // certificates need no such mode.
    secretFile("keys/key.pem", readBytes(pki().rsa2048.key));
    const std::string ini = at("mailsheet.ini");
    // The paths are relative, and keys/ lies beside the settings file.
    writeBytes(ini, "[Statement]\nFirmWebAddress=www.example.com.cn\nServicePhone=400-000-0000\n"
                    "[Signing]\nKey=keys/key.pem\nCertificate=keys/cert.pem\nChain=keys/chain.pem\n");
    const RawRun run = render({"-q", "--config", ini, "-o", at("one.pdf"), one});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectValidAndTrusted(pdfsig(at("one.pdf")));

    // The same key without its certificate: the key file is still good, so only the missing
    // setting can stop the run.
    writeBytes(ini, "[Statement]\nFirmWebAddress=www.example.com.cn\nServicePhone=400-000-0000\n"
                    "[Signing]\nKey=keys/key.pem\n");
    // A new output name, since one.pdf from the first run would still be there when its absence is
    // checked.
    const RawRun half = render({"-q", "--config", ini, "-o", at("two.pdf"), one});
    EXPECT_EQ(half.exitCode, 1);
    EXPECT_NE(half.err.find("mailsheet-render: The settings' [Signing] needs both Key and Certificate"),
              std::string::npos)
        << half.err;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(at("two.pdf"))));
}

// A PDF kept by --skip-existing is one made alike: encrypted or not, signed
// or not.
TEST_F(EStatements, SkipExistingKeepsAPdfOnlyWhenEncryptionAndSignatureMatch)
{
    const std::string one = job("one.job", "F00000000001");
    const std::string out = at("out");
    const std::string book = passwords();
    // Runs the one job with the extra options and tells whether its manifest line says it was
    // skipped. --manifest is not passed, so a run with --skip-existing has to write the manifest
    // by itself. An empty manifest makes at(0) throw.
    const auto skipped = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"-q", "--skip-existing", "-o", out};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(one);
        const RawRun run = render(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const QJsonObject entry =
            QJsonDocument::fromJson(QByteArray::fromStdString(lines(readBytes(out + "/manifest-0-of-1.jsonl")).at(0)))
                .object();
        return entry["skipped"].toBool();
    };
    // The order matters, as each call is judged against the PDF the one before left: made plain,
    // kept, made again encrypted, kept, made again signed, kept, then made again without
    // encryption and at last without a signature.
    EXPECT_FALSE(skipped({}));
    EXPECT_TRUE(skipped({}));
    EXPECT_FALSE(skipped({"--passwords", book}));
    // Shows that the PDF was really replaced by an encrypted one, not just reported as made.
    EXPECT_TRUE(opens(out + "/one.pdf", "Pw-one 1"));
    EXPECT_TRUE(skipped({"--passwords", book}));
    std::vector<std::string> signedRun{"--passwords", book};
    for (const std::string& a : signing(pki().ec256))
        signedRun.push_back(a);
    EXPECT_FALSE(skipped(signedRun));
    EXPECT_TRUE(skipped(signedRun));
    EXPECT_FALSE(skipped(signing(pki().rsa2048)));
    EXPECT_FALSE(skipped({}));
    EXPECT_TRUE(opens(out + "/one.pdf", "")) << "plain again: it opens without a password";
}

} // namespace
} // namespace mailsheet
