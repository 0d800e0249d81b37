/*
 * Turns the program's arguments into one checked Options value and holds the usage text. Arguments
 * become QStrings, options that may stand without a value are given one, QCommandLineParser splits
 * the list, and small functions that throw UsageError convert the values from their bytes. A last
 * pass refuses combinations that contradict each other, so it has to run after the fields are
 * filled. Asking for help or the version returns early, before any value is converted or checked.
 */
#include "render/CommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace mailsheet::render {

// The extern declaration in CommandLine.h gives this constant external linkage; a const at
// namespace scope would otherwise be local to this file. The defaults told here repeat those of
// Options and kDefaultValues, so they have to change together.
const char* const kUsage =
    "usage: mailsheet-render [OPTION]... JOB...\n"
    "       mailsheet-render --merge-manifests OUT [--shards N] [--jobs-from LIST] [JOB...]\n"
    "\n"
    "Renders each statement job to a PDF. With one job, OUT is the PDF file\n"
    "(default: the job's path with .pdf) unless it ends in \"/\" or is a folder;\n"
    "with several, OUT is a folder. A job \"-\" is read from standard input (the\n"
    "only job then; its PDF goes to standard output unless -o is given), and\n"
    "\"-o -\" writes the one PDF to standard output. \"--\" ends the options.\n"
    "A job whose output would replace a job file or the picture, or that an\n"
    "earlier job writes, fails; the others are rendered.\n"
    "\n"
    "  --separator C        field separator byte (default \",\"); C may be written \\xHH or \\t\n"
    "  --qualifier C        text qualifier byte (default '\"'); \"\" for none\n"
    "  --config FILE        statement settings (default: mailsheet.ini beside the\n"
    "                       program, else /etc/mailsheet/mailsheet.ini)\n"
    "  --picture FILE       bitmap for the page footer (default: JJJYDZD.bmp in the\n"
    "                       settings' picture folder, or in pic/ beside the program)\n"
    "  --no-picture         leave the footer square white\n"
    "  --pdfa[=LEVEL]       write PDF/A: LEVEL 1b (the default), 2b, 2u or 2a\n"
    "                       (2a: tagged, for accessible archives)\n"
    "  --pdfua              write PDF/UA-1, for readers with screen readers\n"
    "                       (--pdfa=2a --pdfua: the e-statement profile)\n"
    "  --no-tags            leave out the tags (structure tree, reading order,\n"
    "                       language) that every PDF carries by default\n"
    "  --png                write PNG page images OUT-1.png, OUT-2.png, ... instead\n"
    "  --dpi N              resolution of PNG pages (default 150)\n"
    "  --data               print the header values, both tables and the cut values\n"
    "                       of each job\n"
    "  -j, --workers N      render N jobs at a time (default: the number of cores)\n"
    "  -q, --quiet          no progress bar, no list of the files written\n"
    "  -o, --output OUT     output file or folder\n"
    "\n"
    "E-statements (PDFs only; files with secrets must be private: chmod 600):\n"
    "  --passwords FILE     encrypt each PDF (AES-256) so that only the password of\n"
    "                       its fund account opens it; FILE holds UTF-8 lines\n"
    "                       ACCOUNT<TAB>PASSWORD; a job whose account has none fails\n"
    "  --owner-password-file FILE  the owner password (the file's first line)\n"
    "                       instead of a random one for each PDF\n"
    "  --sign-key KEY       sign each PDF (PAdES) with this PEM private key (RSA of\n"
    "                       2048 bits and more, or ECDSA P-256; default: [Signing]\n"
    "                       Key in the settings)\n"
    "  --sign-cert CERT     the key's PEM certificate (with --sign-key)\n"
    "  --sign-chain CHAIN   the PEM certificates between it and the root\n"
    "\n"
    "Values a statement prints cut (a figure changed, dropped or read from elsewhere;\n"
    "a name shortened to its cell) are told on standard error, one line a job, and\n"
    "kept in the manifest as \"cuts\":\n"
    "  --strict[=figures]   a job that would print a figure cut fails: no file is\n"
    "                       written, and the message lists the cuts\n"
    "  --strict=all         a job that would print any value cut fails\n"
    "  --no-cut-warnings    no line on standard error for the cuts (the manifest\n"
    "                       keeps them)\n"
    "\n"
    "Large batches (OUT is a folder; each run writes OUT/manifest-I-of-N.jsonl):\n"
    "  --jobs-from LIST     read job paths from LIST, one a line (\"-\": standard input)\n"
    "  --shard I/N          render the jobs at positions I, I+N, I+2N ... of the\n"
    "                       sorted list (default: from SLURM_ARRAY_TASK_ID and\n"
    "                       SLURM_ARRAY_TASK_COUNT, or JOB_COMPLETION_INDEX with --shards)\n"
    "  --shards N           the number of shards, with JOB_COMPLETION_INDEX\n"
    "  --skip-existing      keep a PDF that the manifest records as rendered from the\n"
    "                       same job and settings, when its SHA-256 still matches\n"
    "  --manifest           write the manifest in an ordinary run too\n"
    "  --merge-manifests OUT  check that the manifests in OUT hold every job of the\n"
    "                       list exactly once, rendered, and that each PDF in OUT\n"
    "                       still has the size and SHA-256 recorded\n"
    "  --no-verify          with --merge-manifests: check the manifests only\n"
    "\n"
    "  -h, --help           show this text\n"
    "  --version            show the version\n"
    "\n"
    "Exit status: 0 when every job was rendered, 1 when any failed, 2 for a\n"
    "usage error.\n";

namespace {

// Arguments reach the parser as Latin-1, one character per byte, and go back
// the same way: every byte survives, whatever the locale.
QString fromBytes(const char* bytes) { return QString::fromLatin1(bytes); }
std::string toBytes(const QString& text) { return text.toLatin1().toStdString(); }

// Reads a decimal number from low to high, both included. strtol skips leading blanks and takes a
// sign, so "+5" passes as 5.
int wholeNumber(const std::string& value, const char* what, int low, int high)
{
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    // An empty value would leave end at its terminator and read as 0, hence its own test; "12x"
    // stops at the x. A number too big for long comes back as LONG_MAX, which the upper bound
    // refuses.
    if (value.empty() || *end != '\0' || n < low || n > high)
        throw UsageError{std::string(what) + " takes a whole number from " + std::to_string(low) + " to "
                         + std::to_string(high)};
    return int(n);
}

constexpr int kMaxShards = 1000000;

// Letter case counts: "2A" is refused. An empty value must not pass either, as an empty pdfa means
// no PDF/A.
std::string pdfaLevel(const std::string& value)
{
    for (const char* level : {"1b", "2b", "2u", "2a"})
        if (value == level)
            return value;
    throw UsageError{"--pdfa takes a level: 1b, 2b, 2u or 2a"};
}

// "3/8" becomes index 3, count 8. The split is at the first slash, so "1/2/3" leaves "2/3" as the
// count, which wholeNumber refuses.
Shard shardOption(const std::string& value)
{
    const auto slash = value.find('/');
    const auto bad = [] { return UsageError{"--shard takes I/N, a shard index from 0 to N-1 and N"}; };
    if (slash == std::string::npos)
        throw bad();
    try {
        // The count comes first because it sets the index's upper bound: with N = 8 the index may
        // be 0 to 7, and "8/8" fails.
        const int count = wholeNumber(value.substr(slash + 1), "--shard", 1, kMaxShards);
        const int index = wholeNumber(value.substr(0, slash), "--shard", 0, count - 1);
        return {index, count};
    } catch (const UsageError&) {
        throw bad();
    }
}

// What the parser reports, in the words of this program's usage errors.
std::string parserError(const QCommandLineParser& parser)
{
    // Qt gives the names without dashes; one letter is shown with one dash, a longer name with
    // two. Of several unknown options the first is told.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.first();
        return "unknown option " + toBytes((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    }
    // Picks the argument out of Qt's own message: "Missing value after '--dpi'." becomes "--dpi
    // needs a value". Should the wording differ, the match fails and the text goes out as Qt wrote
    // it.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.+)'"));
    const QRegularExpressionMatch m = missing.match(parser.errorText());
    if (m.hasMatch())
        return toBytes(m.captured(1)) + " needs a value";
    return toBytes(parser.errorText());
}

// Options whose value may be left out, and what they mean alone: the parser
// knows no such option, so each is given its value before it parses.
constexpr std::pair<const char*, const char*> kDefaultValues[] = {
    {"--strict", "--strict=figures"},
    {"--pdfa", "--pdfa=1b"}, // its level is given only as --pdfa=LEVEL
};

// Every argument that stands where an option may and is one of those options
// alone, with its value. Arguments after "--", and values of options given as
// the next argument, are left as they are.
void giveDefaultValues(QStringList& arguments, const QStringList& valued)
{
    // Starts at 1, past the program's name. A value that follows its option is stepped over below,
    // so that it is not taken for an option itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            return;
        const auto alone = std::find_if(std::begin(kDefaultValues), std::end(kDefaultValues),
                                        [&argument](const auto& option) { return argument == QLatin1String(option.first); });
        if (alone != std::end(kDefaultValues)) {
            // Replacing the argument in place keeps the next one a job: "--pdfa a.txt" turns into
            // "--pdfa=1b a.txt", where the parser would have taken a.txt as the level.
            arguments[i] = QString::fromLatin1(alone->second);
            continue;
        }
        bool valueFollows = false;
        if (argument.startsWith(QLatin1String("--"))) {
            // With "--config --strict" the second argument is the settings file's name and must
            // stay as it is. "--config=x" carries its value, so nothing is skipped after it.
            valueFollows = !argument.contains(u'=') && valued.contains(argument.mid(2));
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            // Short options run together: the first that takes a value takes
            // the rest of the argument, or the next one when it comes last.
            for (qsizetype c = 1; c < argument.size(); ++c)
                if (valued.contains(argument.mid(c, 1))) {
                    // "-qj 4": q takes no value, j does and is last, so 4 is its value. In "-j4"
                    // the value is already in the argument, and the next one is looked at in its
                    // turn.
                    valueFollows = c + 1 == argument.size();
                    break;
                }
        }
        if (valueFollows)
            ++i;
    }
}

StrictLosses strictOption(const std::string& value)
{
    if (value == "figures")
        return StrictLosses::Figures;
    if (value == "all")
        return StrictLosses::All;
    throw UsageError{"--strict takes figures or all"};
}

// Throws at the first clash found, so the order of the checks decides which message appears. It
// sees the command line alone: a signing key named in the settings takes no part.
void checkOptions(const Options& o)
{
    const auto standardInput = [](const std::string& path) { return path == "-"; };
    // Jobs and lists are counted together, since both would drain the same stream: "- --jobs-from
    // -" counts 2.
    const long fromStandardInput = std::count_if(o.jobs.begin(), o.jobs.end(), standardInput)
                                   + std::count_if(o.jobLists.begin(), o.jobLists.end(), standardInput);
    if (fromStandardInput > 1)
        throw UsageError{"standard input can be read only once"};

    if (!o.verify && !o.mergeFolder)
        throw UsageError{"--no-verify is for --merge-manifests"};
    if (o.mergeFolder) {
        if (o.jobs.empty() && o.jobLists.empty())
            throw UsageError{"--merge-manifests needs the job list: JOB... or --jobs-from LIST"};
        // The rules below are about what a run renders, so a merge is not held to them.
        return;
    }
    if (o.jobs.empty() && o.jobLists.empty())
        throw UsageError{"no job file given"};
    if (std::any_of(o.jobs.begin(), o.jobs.end(), standardInput)
        && (o.jobs.size() > 1 || !o.jobLists.empty() || o.shard))
        throw UsageError{"a job from standard input (-) must be the only job"};
    if (o.png && o.out == "-")
        throw UsageError{"-o - writes one PDF: not with --png"};
    // PNG names are built from OUT, and a job read from a stream has no path to derive one from.
    if (o.png && o.jobs == std::vector<std::string>{"-"} && o.out.empty())
        throw UsageError{"--png with a job from standard input needs -o"};
    if ((o.png || o.data) && (o.skipExisting || o.manifest))
        throw UsageError{"--skip-existing and --manifest are for PDFs: not with --png or --data"};
    // shards is 0 when not given, which skips the comparison. "--shard 2/8 --shards 8" is
    // accepted, the same with 9 refused.
    if (o.shard && o.shards && o.shard->count != o.shards)
        throw UsageError{"--shard and --shards give different numbers of shards"};
    if (!o.tags && o.pdfua)
        throw UsageError{"--pdfua needs the tags: not with --no-tags"};
    if (!o.tags && o.pdfa == "2a")
        throw UsageError{"--pdfa=2a needs the tags: not with --no-tags"};
    // PDF/UA admits encryption that leaves text extraction for accessibility
    // allowed, as ours does: --pdfua goes with --passwords.
    if (!o.pdfa.empty() && o.passwords)
        throw UsageError{"PDF/A forbids encryption: not --pdfa with --passwords (render the archive and the"
                         " e-mailed statements in two runs)"};
    if (o.ownerPasswordFile && !o.passwords)
        throw UsageError{"--owner-password-file is for --passwords"};
    // Unequal when exactly one of the two is given; both or neither pass. The chain check that
    // follows can therefore test the key alone and still know that a certificate is there.
    if (o.signKey.has_value() != o.signCertificate.has_value())
        throw UsageError{"--sign-key and --sign-cert go together"};
    if (o.signChain && !o.signKey)
        throw UsageError{"--sign-chain is for --sign-key"};
    if ((o.png || o.data) && (o.passwords || o.signKey))
        throw UsageError{"--passwords and --sign-key are for PDFs: not with --png or --data"};
}

} // namespace

std::string optionByte(const std::string& value, const char* option, bool emptyAllowed)
{
    static const QRegularExpression hex(QStringLiteral("^\\\\x([0-9A-Fa-f]{2})$"));
    if (value == "\\t")
        return "\t";
    // "\x3B" gives the byte 3B, a semicolon. "\x00" gives a string holding one zero byte, which
    // differs from the empty string that stands for no qualifier.
    if (const QRegularExpressionMatch m = hex.match(fromBytes(value.c_str())); m.hasMatch())
        return std::string(1, char(m.captured(1).toInt(nullptr, 16)));
    // Counts bytes, not letters: a character that UTF-8 writes in two or more bytes, such as é (C3
    // A9), is refused.
    if (value.size() > 1 || (value.empty() && !emptyAllowed))
        throw UsageError{std::string(option) + " takes one character"};
    return value;
}

Options parseCommandLine(int argc, const char* const* argv)
{
    QCommandLineParser parser;
    // Lets "-qj4" mean -q and -j 4. giveDefaultValues reads runs of short options the same way, so
    // the two must agree.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    QStringList valuedNames;
    // Registers an option that takes a value (the value name is what makes Qt expect one) and
    // notes its names. giveDefaultValues needs them to tell values from options: with a name
    // missing from the list, a following value "--strict" would be rewritten.
    const auto valued = [&](const QStringList& names) {
        QCommandLineOption option(names);
        option.setValueName(QStringLiteral("value"));
        parser.addOption(option);
        valuedNames << names;
        return option;
    };
    const auto flag = [&](const QStringList& names) {
        const QCommandLineOption option(names);
        parser.addOption(option);
        return option;
    };
    const QCommandLineOption separator = valued({"separator"});
    const QCommandLineOption qualifier = valued({"qualifier"});
    const QCommandLineOption config = valued({"config"});
    const QCommandLineOption picture = valued({"picture"});
    const QCommandLineOption noPicture = flag({"no-picture"});
    const QCommandLineOption pdfa = valued({"pdfa"});
    const QCommandLineOption pdfua = flag({"pdfua"});
    const QCommandLineOption noTags = flag({"no-tags"});
    const QCommandLineOption png = flag({"png"});
    const QCommandLineOption dpi = valued({"dpi"});
    const QCommandLineOption data = flag({"data"});
    const QCommandLineOption workers = valued({"j", "workers"});
    const QCommandLineOption quiet = flag({"q", "quiet"});
    // Registered as needing a value although it may be typed bare: giveDefaultValues supplies it
    // before the parser looks. The same goes for pdfa.
    const QCommandLineOption strict = valued({"strict"});
    const QCommandLineOption noCutWarnings = flag({"no-cut-warnings"});
    const QCommandLineOption output = valued({"o", "output"});
    const QCommandLineOption jobsFrom = valued({"jobs-from"});
    const QCommandLineOption shard = valued({"shard"});
    const QCommandLineOption shards = valued({"shards"});
    const QCommandLineOption skipExisting = flag({"skip-existing"});
    const QCommandLineOption manifest = flag({"manifest"});
    const QCommandLineOption merge = valued({"merge-manifests"});
    const QCommandLineOption noVerify = flag({"no-verify"});
    const QCommandLineOption passwords = valued({"passwords"});
    const QCommandLineOption ownerPasswordFile = valued({"owner-password-file"});
    const QCommandLineOption signKey = valued({"sign-key"});
    const QCommandLineOption signCertificate = valued({"sign-cert"});
    const QCommandLineOption signChain = valued({"sign-chain"});
    const QCommandLineOption help = flag({"h", "help"});
    const QCommandLineOption version = flag({"version"});

    // The parser takes the first entry for the program's name, so the list needs one even when
    // argc is 0.
    QStringList arguments{argc > 0 ? fromBytes(argv[0]) : QStringLiteral("mailsheet-render")};
    for (int i = 1; i < argc; ++i)
        arguments << fromBytes(argv[i]);
    giveDefaultValues(arguments, valuedNames);
    // parse reports failure to this code, where process would print a message and end the program
    // itself.
    if (!parser.parse(arguments))
        throw UsageError{parserError(parser)};

    Options o;
    // "--help --dpi x" gets the help, since x is not looked at. An unknown option has already
    // thrown above, help or not.
    o.help = parser.isSet(help);
    o.version = parser.isSet(version);
    if (o.help || o.version)
        return o;
    // Of an option given more than once the last value counts: "--dpi 100 --dpi 200" gives 200. An
    // option not given yields an empty string.
    const auto value = [&](const QCommandLineOption& option) { return toBytes(parser.value(option)); };
    if (parser.isSet(separator))
        o.separator = optionByte(value(separator), "--separator", false);
    if (parser.isSet(qualifier))
        o.qualifier = optionByte(value(qualifier), "--qualifier", true);
    if (parser.isSet(config))
        o.config = value(config);
    if (parser.isSet(picture))
        o.picture = value(picture);
    o.noPicture = parser.isSet(noPicture);
    if (o.picture && o.noPicture)
        throw UsageError{"--picture and --no-picture: give one"};
    if (parser.isSet(pdfa))
        o.pdfa = pdfaLevel(value(pdfa));
    o.pdfua = parser.isSet(pdfua);
    o.tags = !parser.isSet(noTags);
    o.png = parser.isSet(png);
    if (parser.isSet(dpi))
        o.dpi = wholeNumber(value(dpi), "--dpi", 10, 2400);
    o.data = parser.isSet(data);
    if (parser.isSet(workers))
        o.workers = wholeNumber(value(workers), "-j", 1, 256);
    o.quiet = parser.isSet(quiet);
    if (parser.isSet(strict))
        o.strict = strictOption(value(strict));
    o.cutWarnings = !parser.isSet(noCutWarnings);
    o.out = value(output);
    // An empty out means that no -o was given, so -o "" must be stopped here; it would otherwise
    // pass for the default output.
    if (parser.isSet(output) && o.out.empty())
        throw UsageError{"-o needs a value"};
    // values, not value: --jobs-from may be repeated, and the lists keep the order given.
    for (const QString& list : parser.values(jobsFrom))
        o.jobLists.push_back(toBytes(list));
    if (parser.isSet(shard))
        o.shard = shardOption(value(shard));
    if (parser.isSet(shards))
        o.shards = wholeNumber(value(shards), "--shards", 1, kMaxShards);
    o.skipExisting = parser.isSet(skipExisting);
    o.manifest = parser.isSet(manifest);
    if (parser.isSet(merge))
        o.mergeFolder = value(merge);
    o.verify = !parser.isSet(noVerify);
    // Leaves the target without a value when the option is absent, which checkOptions tells apart
    // from an empty value.
    const auto optional = [&](const QCommandLineOption& option, std::optional<std::string>& target) {
        if (parser.isSet(option))
            target = value(option);
    };
    optional(passwords, o.passwords);
    optional(ownerPasswordFile, o.ownerPasswordFile);
    optional(signKey, o.signKey);
    optional(signCertificate, o.signCertificate);
    optional(signChain, o.signChain);
    // Whatever follows "--" lands here too, so a job whose name starts with a dash can be given.
    for (const QString& job : parser.positionalArguments())
        o.jobs.push_back(toBytes(job));
    checkOptions(o);
    return o;
}

} // namespace mailsheet::render
