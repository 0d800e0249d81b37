// Running mailsheet-render as a process and reading back what it wrote.

#include "apps/RenderCliSupport.h"

#include "text/Cp936.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs as child processes and collects what they wrote, builds statement jobs as bytes,
// and turns finished PDFs into facts a test can compare. Both ways of starting a program, through
// QProcess with QString arguments or through posix_spawn with raw bytes, drop the shard variables
// and set the offscreen platform. Job text grows from single fields to lines, records and whole
// jobs. Problems met on the way are recorded as failures of the running test, and the caller gets
// a default or partial result, so it carries on unless it checks for itself.
extern char** environ;

namespace mailsheet::rendercli {

// Defined here and initialised at run time, so a namespace-scope constant in another source file
// must not copy it: the order of initialisation between files is not fixed.
const QString kProgram = QStringLiteral(MAILSHEET_BINARY_DIR "/apps/mailsheet-render");

namespace {

// A scheduler's shard index in the tests' own environment (a test run inside
// a batch job) must not split the lists of the programs they start.
bool choosesAShard(const std::string& name)
{
    // rfind from position 0 is a starts-with test, so SLURM_ARRAY_TASK_ID matches by its prefix,
    // while JOB_COMPLETION_INDEX must match whole.
    return name.rfind("SLURM_ARRAY_", 0) == 0 || name == "JOB_COMPLETION_INDEX";
}

} // namespace

ProcessResult runProcess(const QString& program, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so entries can be removed from env during the loop.
    for (const QString& name : env.keys())
        if (choosesAShard(name.toStdString()))
            env.remove(name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    // False after the time limit, but also when the program could not be started; either way the
    // caller gets exit code -1 and empty texts.
    if (!process.waitForFinished(kProcessLimitMs)) {
        process.kill();
        // Waits for the killed child to end before the QProcess object is destroyed.
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString() << " crashed";
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

RawRun runBytes(std::vector<std::string> args, const std::vector<std::string>& setEnv, const std::string& input,
                const std::string& folder, const std::function<void(pid_t)>& watch)
{
    // Entries placed here first win: an inherited variable is added below only if its name is not
    // in the list yet, so setEnv overrides the tests' own environment.
    std::vector<std::string> envStrings{"QT_QPA_PLATFORM=offscreen"};
    envStrings.insert(envStrings.end(), setEnv.begin(), setEnv.end());
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // The comparison includes the equals sign, so an inherited HOME is held back by "HOME=/x"
        // but not by "HOMEPAGE=/x".
        if (!choosesAShard(name) && std::none_of(envStrings.begin(), envStrings.end(),
                         [&](const std::string& s) { return s.compare(0, name.size() + 1, name + '=') == 0; }))
            envStrings.push_back(entry);
    }
    // The pointers refer into the strings of args and envStrings, so both vectors must have their
    // final size by now; a later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // The close-on-exec flag keeps the original pipe ends out of the started program; the copies
    // made by dup2 on descriptors 1 and 2 do not carry the flag and stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // File actions run in the order they are added. Standard input is opened before the change of
    // folder, so a relative input path is resolved from the tests' own working directory.
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH. It returns an error number
    // directly instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write ends are closed next. While one stayed open, read would not report the
    // end of the output and the loop below would run into the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    RawRun run;
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ADD_FAILURE() << "cannot start " << args[0];
        return run;
    }
    // A guard against a hung child, not a speed requirement.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessLimitMs);
    // A descriptor of -1 marks a finished stream; poll skips negative descriptors.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    bool hung = false;
    // Runs until both streams reach their end, which is later than the program's own exit if a
    // process it started still holds a pipe.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            hung = true;
            break;
        }
        if (watch)
            watch(pid);
        // With a watcher the wait is cut to 2 ms so that it is called regularly; otherwise poll
        // may sleep for all the time left. An interrupted poll goes round again and rechecks the
        // deadline.
        if (::poll(fds, 2, watch ? 2 : int(left.count())) < 0)
            continue;
        // Both pipes are drained in turn. Reading one to its end first could block for good, with
        // the child stuck writing to the other, full pipe.
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                // Reached at the end of the stream or on a real error. An interrupted read leaves
                // the descriptor in place for the next round.
                fds[k].fd = -1;
            }
        }
    }
    // Descriptors are still open here only after the deadline was passed.
    for (const pollfd& p : fds)
        if (p.fd >= 0)
            ::close(p.fd);
    if (hung) {
        ::kill(pid, SIGKILL);
        ADD_FAILURE() << args[0] << " did not finish";
    }
    int status = 0;
    // Collects the child in the hung case too, so no zombie process remains.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // With a watcher, an end by signal is accepted, since the watcher may have sent that signal.
    EXPECT_TRUE(WIFEXITED(status) || watch) << args[0] << " crashed";
    // One of the two values tells how the run ended: exit status 1 gives exitCode 1 and signal 0,
    // SIGKILL gives exitCode -1 and signal 9.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

std::vector<pid_t> childrenOf(pid_t pid, const std::string& named)
{
    std::vector<pid_t> children;
    // Linux lists the ids separated by spaces. If the process is gone, readBytes returns an empty
    // text and the result is empty.
    const std::string list = readBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find_first_of(" \n", start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start) {
            const std::string child = list.substr(start, end - start);
            // The kernel cuts this name to 15 bytes, so mailsheet-render has to be asked for as
            // "mailsheet-rende". A child that ended in the meantime reads as empty and does not
            // match.
            if (named.empty() || readBytes("/proc/" + child + "/comm") == named + '\n')
                children.push_back(pid_t(std::stol(child)));
        }
        start = end + 1;
    }
    return children;
}

std::string readBytes(const std::string& path)
{
    // Stays empty when the file cannot be opened, so callers cannot tell a missing file from an
    // empty one.
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    // Reads to the end instead of asking for the size first, because files under /proc report a
    // size of 0.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, std::size_t(n));
    ::close(fd);
    return bytes;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A fatal failure returns from this function only; the calling test goes on.
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())) << path;
    ::close(fd);
}

// The names (bytes) of the files in a folder and below it, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // stat follows symbolic links, so a link to a folder is entered. A name that stat cannot
        // resolve is listed like a file.
        if (::stat((folder + '/' + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // Each level puts its own name in front: "a.pdf" becomes "sub/a.pdf", then
            // "out/sub/a.pdf". An empty folder contributes nothing.
            for (const std::string& inner : namesIn(folder + '/' + name))
                names.push_back(name + '/' + inner);
        } else {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a program's standard error that name a path in folder: its
// own messages, as opposed to any diagnostics of the platform libraries.
QStringList messagesAbout(const QString& err, const QString& folder)
{
    QStringList found;
    // The messages keep their order in the output, so a test comparing whole lists checks the
    // order too.
    for (const QString& l : err.split(u'\n', Qt::SkipEmptyParts))
        if (l.contains(folder))
            found << l;
    return found;
}

std::string line(const std::vector<QString>& fields, const Format& format)
{
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += format.separator;
        // Empty fields get their two enclosing bytes as well, and an enclosure inside a value is
        // not escaped: the fields 2, empty and a"b give "2","","a"b".
        text += format.enclosure + cp936::fromUnicode(fields[i]) + format.enclosure;
    }
    return text;
}

// A record of n fields of the given type with some fields (1-based) set.
std::string record(char type, int n, const std::vector<std::pair<int, QString>>& values, const Format& format)
{
    // n must be at least 1, and field numbers must lie between 1 and n; a value for field 1 would
    // replace the type.
    std::vector<QString> fields(n);
    fields[0] = QChar::fromLatin1(type);
    for (const auto& [field, value] : values)
        fields[field - 1] = value;
    return line(fields, format);
}

// A statement job in code page 936 with CR LF line ends: a header record,
// `balances` balance records and one transaction record.
std::string statementJob(int balances, const Format& format)
{
    // These four lines bypass line(), so they carry no enclosure whatever the format.
    std::vector<std::string> lines{"JJJYDZD", "0", cp936::fromUnicode(QStringLiteral("2026年11月01日")),
                                   cp936::fromUnicode(QStringLiteral("2026年11月30日"))};
    lines.push_back(record('1', 35,
                           {{4, kCustomer}, {5, kAddress}, {6, "200120"},
                            {7, kCustomer}, {10, "F00055554444"}, {34, QStringLiteral("明远基金客户对账单")},
                            {35, "END"}},
                           format));
    // The balance records are identical, so their number changes just the length of the statement
    // and with it the page count.
    for (int i = 0; i < balances; ++i)
        lines.push_back(record('2', 20,
                               {{2, "110022"}, {3, kFundName}, {5, QStringLiteral("现金分红")}, {6, "100.00"},
                                {10, "1.0000"}, {12, "100.00"}, {13, QStringLiteral("直销")}, {20, "20261130"}},
                               format));
    lines.push_back(record('3', 28,
                           {{7, "20261103"}, {9, QStringLiteral("申购")}, {11, kTradeFund}, {13, "500.00"},
                            {14, "443.26"}, {17, QStringLiteral("直销")}, {28, QStringLiteral("成功")}},
                           format));
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

// A job whose balance record has 41 fields, one more than the table has.
std::string jobWithFortyOneFields()
{
    const Format format;
    return "JJJYDZD\r\n0\r\ns\r\ne\r\n" + record('2', 41, {{3, kFundName}}, format) + "\r\n";
}

PdfFacts readPdf(const QString& path)
{
    PdfFacts facts;
    const ProcessResult info = runProcess(QStringLiteral("pdfinfo"), {path});
    EXPECT_EQ(info.exitCode, 0) << "pdfinfo " << path.toStdString() << ": " << info.err.toStdString();
    const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                          QRegularExpression::MultilineOption).match(info.out);
    // Without a match the count is 0, which fails a comparison with a real page count.
    facts.pages = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    facts.a4 = QRegularExpression(QStringLiteral("^Page size:.*\\(A4\\)$"), QRegularExpression::MultilineOption)
                   .match(info.out)
                   .hasMatch();
    // The last argument sends the text to standard output, and UTF-8 is what runProcess decodes.
    const ProcessResult text = runProcess(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                                              QStringLiteral("-")});
    EXPECT_EQ(text.exitCode, 0) << "pdftotext " << path.toStdString();
    facts.text = text.out;
    // Values searched for in this text must not contain white space themselves.
    facts.text.remove(QRegularExpression(QStringLiteral("\\s")));
    return facts;
}

// Checks a rendered statement: A4, its page count, and the job's values.
void expectStatementPdf(const QString& path, int pages, const QString& address)
{
    SCOPED_TRACE(path.toStdString());
    // Stops here if the file is missing, before the poppler tools add failures of their own.
    ASSERT_TRUE(QFileInfo(path).isFile()) << "no PDF";
    const PdfFacts pdf = readPdf(path);
    EXPECT_TRUE(pdf.a4);
    EXPECT_EQ(pdf.pages, pages);
    for (const QString& value : QStringList{kCustomer, address, kFundName, kTradeFund} + kTableTitles)
        EXPECT_TRUE(pdf.text.contains(value)) << "missing " << value.toStdString();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so compare two files only after checking
    // that one is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small bitmap as a BMP file's bytes.
std::string bitmapBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes.toStdString();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    for (std::size_t start = 0; start < text.size();) {
        // find returns npos for a last line without a newline, and min turns that into the end of
        // the text. "a\n\nb" gives "a" and "b".
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start)
            found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

} // namespace mailsheet::rendercli
