/*
 * Checks password preparation, key derivation and encrypted output, largely against the command
 * line tools qpdf, pdftotext and pdfinfo. For a file, securityValuesOf reads the /Encrypt entries
 * through qpdf, keyFor derives the file key from them with the code under test, and qpdfFileKey
 * gets the key qpdf finds; the two must agree. Both give an empty string when a password opens
 * nothing, which is how refusals are expected. Later tests render whole documents, encrypted and
 * plain, and compare what the readers make of them.
 */
#include "pdf/Encryption.h"

#include "pdf/PasswordHash.h"
#include "pdf/PdfTestSupport.h"
#include "pdf/PdfWriter.h"
#include "text/Error.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <regex>

namespace mailsheet::pdf {
namespace {

using namespace pdftest;

// The digits come out in lower case, as in the keys qpdf prints, so the two compare as plain
// strings.
std::string hex(std::string_view bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toHex().toStdString();
}

std::string unhex(const std::string& text) { return QByteArray::fromHex(QByteArray::fromStdString(text)).toStdString(); }

// Single quotes keep blanks and signs such as ! and ~ as they are for the shell; the text itself
// must not hold a single quote.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

Options encrypted(const std::string& user, const std::string& owner = {})
{
    Options options;
    options.encryption = Passwords{files::Secret(user), files::Secret(owner)};
    return options;
}

// The /Encrypt dictionary of a PDF as qpdf reads it.
SecurityValues securityValuesOf(const std::string& path, const std::string& password)
{
    const CommandResult json = runCommand("qpdf --json --json-key=qpdf --password=" + quoted(password) + " " + path);
    SecurityValues values;
    // qpdf's JSON holds an array here: element 0 describes the format, element 1 maps object names
    // to objects.
    const QJsonArray qpdf = QJsonDocument::fromJson(QByteArray::fromStdString(json.output)).object()["qpdf"].toArray();
    const QJsonObject objects = qpdf.at(1).toObject();
    // The trailer names the dictionary by reference, for example "12 0 R", and the object is then
    // listed under "obj:12 0 R".
    const QString encrypt = objects["trailer"].toObject()["value"].toObject()["/Encrypt"].toString();
    const QJsonObject dictionary = objects["obj:" + encrypt].toObject()["value"].toObject();
    const auto bytes = [&](const char* key) {
        const QString value = dictionary[key].toString();
        // qpdf writes a binary string as "b:" and hex digits. A missing entry reads as an empty
        // string and fails here too, so a wrong layout is noticed at its source.
        EXPECT_TRUE(value.startsWith("b:")) << key << " " << value.toStdString();
        return unhex(value.mid(2).toStdString());
    };
    values.o = bytes("/O");
    values.u = bytes("/U");
    values.oe = bytes("/OE");
    values.ue = bytes("/UE");
    values.perms = bytes("/Perms");
    values.permissions = dictionary["/P"].toInt();
    // PDF takes an absent /EncryptMetadata as true, so only an entry that says false turns it off.
    values.encryptMetadata = !dictionary.contains("/EncryptMetadata") || dictionary["/EncryptMetadata"].toBool();
    return values;
}

// The file key qpdf finds with a password.
std::string qpdfFileKey(const std::string& path, const std::string& password)
{
    const CommandResult shown =
        runCommand("qpdf --show-encryption --show-encryption-key --password=" + quoted(password) + " " + path);
    // The match holds iterators into shown.output, so that string has to live until key[1] has
    // been copied into the result.
    std::smatch key;
    if (!std::regex_search(shown.output, key, std::regex("Encryption key = ([0-9a-f]+)")))
        return {};
    return key[1];
}

std::string keyFor(const std::string& password, const SecurityValues& values)
{
    // User and owner passwords take the same way in; fileKeyFor is not told which kind it gets.
    const std::optional<files::Secret> key = fileKeyFor(password, values);
    return key ? hex(key->view()) : std::string();
}

std::string textOf(const std::string& path, const std::string& password = {})
{
    return runCommand("pdftotext " + (password.empty() ? "" : "-upw " + quoted(password) + " ") + path + " -").output;
}

// ---- passwords ------------------------------------------------------------------------

struct PasswordCase {
    const char* name;
    std::string password;
    const char* refusal; // nullptr: taken as it is
};

TEST(PreparedPassword, TakesWhatSaslPrepLeavesAloneAndRefusesTheRest)
{
    const std::string chinese = "\xE5\xAF\x86\xE7\xA0\x81"; // 密码
    std::string chinese129;
    // Adds one three-byte character at a time, so the loop goes from 126 to 129 bytes: too long in
    // bytes with only 43 characters.
    while (chinese129.size() < 128)
        chinese129 += chinese.substr(0, 3);
    // The limit counts UTF-8 bytes: 127 are taken, 128 refused. The literal with the non-ASCII
    // space is split because the b after \xA0 would be read as a further hex digit.
    const PasswordCase cases[] = {
        {"ascii letters digits punctuation space", "Ab 12!~\"#", nullptr},
        {"chinese with digits", chinese + "2024", nullptr},
        {"127 bytes", std::string(127, 'x'), nullptr},
        {"empty", "", "is empty"},
        {"128 bytes", std::string(128, 'x'), "is longer than 127 bytes"},
        {"chinese over 127 bytes", chinese129, "is longer than 127 bytes"},
        {"accented letter (NFKC could compose it)", "caf\xC3\xA9", "holds a character other than"},
        {"full-width letter (SASLprep maps it)", "\xEF\xBC\xA1", "holds a character other than"},
        {"non-ASCII space (SASLprep maps it)", "a\xC2\xA0" "b", "holds a character other than"},
        {"tab (prohibited)", "a\tb", "holds a character other than"},
        {"code page 936 bytes", "\xC3\xDC\xC2\xEB", "is not UTF-8 text"},
        {"overlong encoding", "\xC0\xAF", "is not UTF-8 text"},
        {"surrogate", "\xED\xA0\x80", "is not UTF-8 text"},
        {"cut short", "ab\xE5\xAF", "is not UTF-8 text"},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const files::Secret prepared = preparedPassword(c.password, "The password");
            // Getting here means the password was taken, which is wrong for a case that names a
            // refusal.
            EXPECT_EQ(c.refusal, nullptr);
            EXPECT_EQ(prepared.view(), c.password);
        } catch (const Error& e) {
            // Has to come before the next check, which builds a string from refusal and must not
            // get a null pointer.
            ASSERT_NE(c.refusal, nullptr) << e.what();
            // rfind from position 0 finds only a match at the start. The label passed in opens the
            // message, as in "The password is empty".
            EXPECT_EQ(std::string(e.what()).rfind("The password " + std::string(c.refusal), 0), 0u) << e.what();
            // An empty password is left out because an empty string is found in every message.
            if (!c.password.empty()) {
                EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos) << "the message shows the password";
            }
        }
    }
}

// ---- the key derivation against qpdf's ------------------------------------------------------

// Made by `qpdf --encrypt 'pa ss' own 256 --` on an empty document; the key
// is what `qpdf --show-encryption-key` reports for it.
TEST(PasswordHash, OpensTheDictionaryOfAFileQpdfEncrypted)
{
    SecurityValues values;
    values.o = unhex("2edee520b755bae57f3101b31347656ec3237aabf363f881c499fd30b6c6a66812d1eb53864af2ab575a15ca13265d06");
    values.u = unhex("4527ff14a54dca8d011261e17b2894a41cef81685b429f45198d741e2a39bf65955028e6f91b6a8618a0d66ff2898c64");
    values.oe = unhex("cc03b546bdd39edd90d9a9182c143a10cd06009fb81a9b9d6a78de1ab47db063");
    values.ue = unhex("fe9888ae59b10c08c054575ca796a098e7701d5415fd1de5b498dcd644342e2a");
    values.perms = unhex("74defe20b41b7d098dbc4beb94abc9ec");
    values.permissions = -4;
    const std::string key = "c1374ade4c7e6f9adbf69f4969b079c103408c01768a6098b9cc558e474ce4f6";
    // The file key is stored twice, in /UE under the user password and in /OE under the owner
    // password, so both must lead to the same key.
    EXPECT_EQ(keyFor("pa ss", values), key);
    EXPECT_EQ(keyFor("own", values), key);
    // The right password without its blank: blanks count and are not dropped.
    EXPECT_EQ(keyFor("pass", values), "");
    EXPECT_EQ(keyFor("", values), "");
    // /Perms binds the permissions to the key: other ones are found out.
    values.permissions = -1340;
    EXPECT_EQ(keyFor("pa ss", values), "");
}

TEST(PasswordHash, FindsTheKeyQpdfFindsForPasswordsOfEveryKindWeTake)
{
    TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    // One plain file serves all cases; qpdf encrypts it anew for each, over the same output path.
    writeBytes(plain, render(smallStatement()));
    const struct {
        const char* name;
        std::string user, owner;
    } cases[] = {
        {"ascii", "880012345678", "Owner 1!"},
        {"chinese", "\xE5\xAF\x86\xE7\xA0\x81" "12", "\xE4\xB8\xBB\xE4\xBA\xBA"},
        {"127 bytes", std::string(127, 'k'), std::string(126, 'o') + "~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("encrypted.pdf");
        ASSERT_EQ(runCommand("qpdf --encrypt " + quoted(c.user) + " " + quoted(c.owner) + " 256 -- " + plain + " " + path)
                      .status,
                  0);
        const SecurityValues values = securityValuesOf(path, c.user);
        const std::string key = qpdfFileKey(path, c.user);
        // A 256-bit key is 64 hex digits. Without this check two failures would agree, as both
        // sides would be empty strings.
        ASSERT_EQ(key.size(), 64u);
        EXPECT_EQ(keyFor(c.user, values), key);
        EXPECT_EQ(keyFor(c.owner, values), key);
        // In the last case this is 128 bytes whose first 127 are the right password, so an input
        // silently cut at the limit would open the file.
        EXPECT_EQ(keyFor(c.user + "x", values), "");
    }
}

// Inputs of every shape: the user's (no u) and the owner's (with the 48
// bytes of U), short and at the 127-byte limit, ASCII and Chinese; as many
// as fit no lane, as fill them, and more than one burst holds.
TEST(PasswordHash, ManyAtOnceGiveWhatEachGivesAlone)
{
    const std::string u(48, '\x5A');
    const std::string chinese = "\xE5\xAF\x86\xE7\xA0\x81";
    const std::string passwords[] = {"a", "19800101", chinese + "2024", std::string(127, 'k'), "Owner 1!"};
    for (const std::size_t count : {std::size_t(3), std::size_t(8), std::size_t(33), std::size_t(130)}) {
        SCOPED_TRACE(count);
        // Given its full size before the loop, so no salt moves in memory while the inputs that
        // refer to it are collected.
        std::vector<std::string> salts(count);
        std::vector<PasswordHashInput> inputs;
        for (std::size_t i = 0; i < count; ++i) {
            salts[i] = std::string(8, char('A' + i % 26));
            // The letters repeat after 26 inputs, so the first byte carries the index: inputs 0
            // and 26 are both filled with 'A' but start with 0 and 26. A hash that lands in
            // another input's place then shows. Salt 0 starts with a NUL byte, so its length must
            // not be taken from a terminator.
            salts[i][0] = char(i);
            // Passwords repeat every 5 inputs and u comes with every third, so from 15 inputs on
            // each password occurs both with and without u.
            inputs.push_back({passwords[i % std::size(passwords)], salts[i], i % 3 == 2 ? std::string_view(u) : ""});
        }
        const files::Secret hashes = passwordHashes(inputs);
        // The hashes lie end to end in the order of the inputs, 32 bytes each: that of input 2 is
        // bytes 64 to 95.
        ASSERT_EQ(hashes.size(), 32 * count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::array<unsigned char, 32> alone = passwordHash(inputs[i].password, inputs[i].salt, inputs[i].u);
            EXPECT_EQ(hex(hashes.view().substr(32 * i, 32)), hex({reinterpret_cast<const char*>(alone.data()), 32}))
                << "input " << i;
        }
    }
}

TEST(DocumentKeys, KeysMadeManyAtOnceOpenWithTheirOwnPasswordsOnly)
{
    std::vector<Passwords> passwords;
    for (int i = 0; i < 9; ++i)
        passwords.push_back({files::Secret("user-" + std::to_string(i)),
                             i % 2 ? files::Secret("owner-" + std::to_string(i)) : files::Secret()});
    const std::vector<DocumentKeys> keys = documentKeys(passwords);
    ASSERT_EQ(keys.size(), passwords.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string key = hex(keys[i].fileKey.view());
        EXPECT_EQ(key.size(), 64u);
        EXPECT_EQ(keyFor(std::string(passwords[i].user.view()), keys[i].values), key);
        // Tries the next document's user password, and for the last document that of the first.
        // Keys handed out in the wrong order would open here and fail the check above.
        EXPECT_EQ(keyFor(std::string(passwords[(i + 1) % keys.size()].user.view()), keys[i].values), "");
        if (!passwords[i].owner.empty()) {
            EXPECT_EQ(keyFor(std::string(passwords[i].owner.view()), keys[i].values), key);
        }
        // /O is a 32-byte hash followed by two salts of 8 bytes; /OE is the 32-byte file key in
        // encrypted form.
        EXPECT_EQ(keys[i].values.o.size(), 48u);
        EXPECT_EQ(keys[i].values.oe.size(), 32u);
        if (i > 0) {
            EXPECT_NE(keys[i].values.o, keys[i - 1].values.o);
            EXPECT_NE(hex(keys[i].fileKey.view()), hex(keys[i - 1].fileKey.view()));
        }
    }
    try {
        // The first password is fine and the second is not: one bad entry refuses the whole batch,
        // and the message says which kind of password it was.
        documentKeys(std::vector<Passwords>{{files::Secret("fine"), {}}, {files::Secret("tab\there"), {}}});
        FAIL() << "a password SASLprep changes was taken";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The user password holds", 0), 0u) << e.what();
    }
}

// ---- our encrypted files in readers ---------------------------------------------------------

TEST(EncryptedPdf, OpensOnlyWithItsPasswordsAllowsPrintingAndReadsAsThePlainFile)
{
    TempDir dir;
    const page::Document document = smallStatement();
    const std::string plain = dir.file("plain.pdf");
    writeBytes(plain, render(document));
    const struct {
        const char* name;
        std::string user, owner; // owner empty: a random one
        bool keysBeforehand;     // made for several documents before this one begins
    } cases[] = {
        {"ascii, random owner", "880012345678", "", false},
        {"chinese, given owner", "\xE5\xAF\x86\xE7\xA0\x81 2024", "firm-owner-Pw", false},
        {"keys made beforehand, random owner", "880012345678", "", true},
        {"keys made beforehand, given owner", "880012345678", "firm-owner-Pw", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("encrypted.pdf");
        Options options = encrypted(c.user, c.owner);
        if (c.keysBeforehand) {
            // Nine equal pairs still give nine different sets of keys; one from the middle is
            // used, so its place in the batch must not matter.
            std::vector<DocumentKeys> keys = documentKeys(std::vector<Passwords>(9, *options.encryption));
            // With the passwords gone, the file can only be encrypted by the keys made beforehand.
            options.encryption.reset();
            options.keys = std::move(keys[4]);
        }
        const std::string bytes = render(document, options);
        writeBytes(path, bytes);

        const CommandResult shown = runCommand("qpdf --show-encryption --password=" + quoted(c.user) + " " + path);
        // The allowed and not allowed lines are qpdf's reading of the bits in P. -1340 is FFFFFAC4
        // as a 32-bit number: the bits worth 4, 512 and 2048 are set (printing, accessibility,
        // high resolution), those worth 8, 16, 32, 256 and 1024 are clear.
        for (const char* line : {"R = 6", "P = -1340", "Supplied password is user password",
                                 "extract for accessibility: allowed", "extract for any purpose: not allowed",
                                 "print low resolution: allowed", "print high resolution: allowed",
                                 "modify document assembly: not allowed", "modify forms: not allowed",
                                 "modify annotations: not allowed", "modify other: not allowed",
                                 "stream encryption method: AESv3", "string encryption method: AESv3"})
            EXPECT_NE(shown.output.find(line), std::string::npos) << line << " in\n" << shown.output;
        const CommandResult check = runCommand("qpdf --check --password=" + quoted(c.user) + " " + path);
        // qpdf ends with a status other than 0 for mere warnings as well, so those fail the test
        // too.
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;
        // A random owner password is not known here, so only a given one can be tried.
        if (!c.owner.empty()) {
            const CommandResult owner = runCommand("qpdf --show-encryption --password=" + quoted(c.owner) + " " + path);
            EXPECT_NE(owner.output.find("Supplied password is owner password"), std::string::npos) << owner.output;
        }

        const std::string decrypted = dir.file("decrypted.pdf");
        ASSERT_EQ(runCommand("qpdf --decrypt --password=" + quoted(c.user) + " " + path + " " + decrypted).status, 0);
        // The text is compared along two ways: decrypted by qpdf first, then decrypted by
        // pdftotext itself from the encrypted file.
        EXPECT_EQ(textOf(decrypted), textOf(plain));
        EXPECT_EQ(textOf(path, c.user), textOf(plain));
        // Strings decrypt to what the plain file says (every one encrypted once).
        const auto info = [](const std::string& file, const std::string& password) {
            std::string shown = runCommand("pdfinfo " + (password.empty() ? "" : "-upw " + quoted(password) + " ")
                                           + file).output;
            // Only these entries are kept, since others pdfinfo prints, such as the file size and
            // whether the file is encrypted, differ between the two files by nature.
            std::string kept;
            for (const std::string& line : nonEmptyLines(shown))
                for (const char* key : {"Title:", "Subject:", "Keywords:", "Author:", "Creator:", "Producer:", "Pages:"})
                    if (line.rfind(key, 0) == 0)
                        kept += line + '\n';
            return kept;
        };
        EXPECT_EQ(info(path, c.user), info(plain, ""));
        // Makes sure the plain file's entries hold real text, so that the comparison above is not
        // one of two empty strings.
        EXPECT_NE(info(plain, "").find("880012345678"), std::string::npos) << info(plain, "");

        // No password, one character too many, and the first byte missing. For the Chinese
        // password the last one starts in the middle of a character and is no longer valid UTF-8.
        for (const std::string& wrong : {std::string(), c.user + "0", c.user.substr(1)}) {
            const CommandResult refused =
                runCommand("qpdf --decrypt --password=" + quoted(wrong) + " " + path + " " + dir.file("x.pdf"));
            EXPECT_NE(refused.status, 0) << "opened with " << quoted(wrong);
            EXPECT_NE(refused.output.find("invalid password"), std::string::npos) << refused.output;
        }
        // Nothing of the document or its passwords in the clear: not the
        // title's text string as the plain file has it (not its FEFF alone,
        // which the random hex of /O, /U and the ciphertexts holds now and
        // then).
        const std::string plainBytes = readBytes(plain);
        const std::size_t title = plainBytes.find("/Title <FEFF");
        ASSERT_NE(title, std::string::npos);
        // "/Title " is 7 bytes, so the text starts at the '<'; subtracting 6 instead of 7 from the
        // distance to '>' takes the closing bracket along.
        const std::string titleString = plainBytes.substr(title + 7, plainBytes.find('>', title) - title - 6);
        for (const std::string& clear : {c.user, std::string("Mailsheet"), std::string("(Adobe)"),
                                         std::string("880012345678"), titleString})
            EXPECT_EQ(bytes.find(clear), std::string::npos) << clear << " is in the encrypted file";
        // An empty owner would be found at position 0 of any text, so it is not searched for.
        if (!c.owner.empty()) {
            EXPECT_EQ(bytes.find(c.owner), std::string::npos);
        }
    }
}

TEST(EncryptedPdf, EveryDocumentHasKeysAndSaltsOfItsOwn)
{
    TempDir dir;
    const page::Document document = smallStatement();
    const std::string a = dir.file("a.pdf"), b = dir.file("b.pdf");
    // Document and passwords are the same in both files, so only values drawn anew for each file
    // can make them differ.
    writeBytes(a, render(document, encrypted("same", "same-owner")));
    writeBytes(b, render(document, encrypted("same", "same-owner")));
    const SecurityValues first = securityValuesOf(a, "same"), second = securityValuesOf(b, "same");
    EXPECT_NE(first.u, second.u);
    EXPECT_NE(first.o, second.o);
    EXPECT_NE(qpdfFileKey(a, "same"), qpdfFileKey(b, "same"));
    // The owner password has to reach the very key qpdf finds with the user password.
    EXPECT_EQ(keyFor("same-owner", first), qpdfFileKey(a, "same"));
}

TEST(EncryptedPdf, StreamedLargeFileIsWholeAndReadable)
{
    TempDir dir;
    const page::Document document = smallStatement(true);
    const std::string path = dir.file("large.pdf");
    writeFile(path, encrypted("880012345678"), [&](PageStream& out) {
        out.begin(document.paper);
        // Each page is copied and the copy moved into the stream; the document must stay whole, as
        // the plain file is rendered from it below.
        for (page::Page page : document.pages)
            out.addPage(std::move(page));
        out.end(document.info);
    });
    // More than 3 MiB (3145728 bytes), so a document that had become small would not pass for the
    // large one this test needs.
    EXPECT_GT(readBytes(path).size(), std::size_t(3) << 20);
    const CommandResult check = runCommand("qpdf --check --password=880012345678 " + path);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;
    const std::string plain = dir.file("plain.pdf");
    writeBytes(plain, render(document));
    EXPECT_EQ(textOf(path, "880012345678"), textOf(plain));
}

TEST(EncryptedPdf, PdfAIsRefused)
{
    Options options = encrypted("880012345678");
    // Both options are valid by themselves; only together do they make render throw.
    options.pdfa = PdfA::A1b;
    try {
        render(smallStatement(), options);
        FAIL() << "an encrypted PDF/A was written";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "PDF/A forbids encryption");
    }
}

} // namespace
} // namespace mailsheet::pdf
