/*
 * Keeps a tab-separated text file of print jobs, so that a later run can look one up by statement
 * and server. Lookups read the file without a lock. Additions and removals share one path: make
 * the folder, take the lock, read the entries, edit the list, trim it and write the whole file
 * back. Failures on that path are kept as text for the caller to ask for, so an edit that cannot
 * be done is dropped.
 */
#include "print/PrintJournal.h"

#include "files/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailsheet {
namespace {

constexpr const char* kFileName = "print-journal";
// A separate file, because the journal is replaced on every change: a lock on the journal itself
// could be held on a file that no longer bears the name.
constexpr const char* kLockName = "print-journal.lock";
// read() compares the whole line. With another text here, existing journals count as empty and the
// next change overwrites them.
constexpr const char* kFirstLine = "mailsheet print journal 1";
constexpr char kSeparator = '\t';

const char* stateName(JournalEntry::State state)
{
    return state == JournalEntry::State::Completed ? "completed" : "submitted";
}

// Empty fields are kept, so n tabs give n + 1 fields: "a", tab, tab, "b" gives "a", "" and "b".
std::vector<std::string> fieldsOf(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find(kSeparator, start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The number must fill the whole text and fit its type: "12" passes; "12x", " 12" and "" fail.
template <typename Number> bool parse(const std::string& text, Number& number)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && stop == end;
}

// statement, job, state, time, server, printer URI, queue
std::optional<JournalEntry> entryOf(const std::string& line)
{
    const std::vector<std::string> fields = fieldsOf(line);
    // read() skips a line rejected here or below, so the next change writes the file without it.
    if (fields.size() != 7)
        return std::nullopt;
    JournalEntry entry;
    entry.statement = fields[0];
    if (!parse(fields[1], entry.job) || entry.job <= 0 || !parse(fields[3], entry.time))
        return std::nullopt;
    // The entry starts as Submitted, so that word needs no assignment; any third word rejects the
    // line.
    if (fields[2] == stateName(JournalEntry::State::Completed))
        entry.state = JournalEntry::State::Completed;
    else if (fields[2] != stateName(JournalEntry::State::Submitted))
        return std::nullopt;
    entry.server = fields[4];
    entry.printerUri = fields[5];
    entry.queue = fields[6];
    return entry;
}

// Tabs and line ends would split a line; no name of ours holds them.
bool writable(const JournalEntry& entry)
{
    for (const std::string* text : {&entry.statement, &entry.server, &entry.printerUri, &entry.queue})
        if (text->find_first_of("\t\r\n") != std::string::npos)
            return false;
    return !entry.statement.empty();
}

// The order of the fields must match the indexes in entryOf().
std::string lineOf(const JournalEntry& entry)
{
    std::ostringstream line;
    line << entry.statement << kSeparator << entry.job << kSeparator << stateName(entry.state) << kSeparator
         << entry.time << kSeparator << entry.server << kSeparator << entry.printerUri << kSeparator << entry.queue;
    return line.str();
}

// Held while a run reads, changes and replaces the journal.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
    {
        // The lock file stays in place after use. O_CLOEXEC keeps a program started meanwhile from
        // inheriting the descriptor, which would hold the lock beyond the destructor.
        fd_ = ::open((folder + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            why_ = std::strerror(errno);
            return;
        }
        // Waits without a time limit for another run; a signal that interrupts the wait only
        // starts it again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                why_ = std::strerror(errno);
                break;
            }
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    const std::string& failure() const { return why_; }

private:
    int fd_ = -1;
    std::string why_;
};

// Makes the folder and the ones above it that are missing; the journal's own
// folder is private to the user.
bool makeFolder(const std::string& folder, std::string& why)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        why = "not a folder";
        return false;
    }
    // Parents come first: if only /h exists, /h/.local/state is reached by recursion, and .local
    // is made before state. The slash > 0 test ends the climb at the root.
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolder(folder.substr(0, slash), why))
        return false;
    // EEXIST counts as success, since another run may have made the folder after the stat above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

PrintJournal::PrintJournal(std::string folder) : folder_(std::move(folder)) {}

std::string PrintJournal::userFolder()
{
    // A relative value is passed over, as the XDG base directory specification asks.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/mailsheet";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state/mailsheet";
    return {};
}

void PrintJournal::failed(const std::string& why) const
{
    if (failure_.empty())
        failure_ = why;
}

std::vector<JournalEntry> PrintJournal::read() const
{
    std::vector<JournalEntry> entries;
    std::ifstream file(folder_ + "/" + kFileName);
    std::string line;
    if (!file || !std::getline(file, line) || line != kFirstLine)
        return entries; // none yet, or not ours: started afresh
    while (std::getline(file, line))
        if (std::optional<JournalEntry> entry = entryOf(line))
            entries.push_back(std::move(*entry));
    return entries;
}

std::optional<JournalEntry> PrintJournal::find(const std::string& statement, const std::string& server) const
{
    if (folder_.empty())
        return std::nullopt;
    std::optional<JournalEntry> newest;
    // On equal times the later line wins, which is the one recorded last, since record() appends.
    for (JournalEntry& entry : read())
        if (entry.statement == statement && entry.server == server && (!newest || entry.time >= newest->time))
            newest = std::move(entry);
    return newest;
}

template <typename Change> void PrintJournal::change(Change&& change)
{
    if (folder_.empty()) {
        failed("neither XDG_STATE_HOME nor HOME is set");
        return;
    }
    std::string why;
    if (!makeFolder(folder_, why)) {
        failed(folder_ + ": " + why);
        return;
    }
    // Taken after the folder exists, as the lock file lives in it, and before read(): two runs
    // starting from the same lines would otherwise lose one's entry. It is held until the function
    // returns, past the write.
    const FolderLock lock(folder_);
    if (!lock.failure().empty()) {
        failed(folder_ + "/" + kLockName + ": " + lock.failure());
        return;
    }
    std::vector<JournalEntry> entries = read();
    change(entries);
    // The newest stay: an old line is about a job long settled.
    if (entries.size() > kMaxEntries) {
        // A stable sort keeps entries of equal time in file order, which find() relies on for
        // ties.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const JournalEntry& a, const JournalEntry& b) { return a.time < b.time; });
        // With 257 entries, end() - 256 is begin() + 1, so just the oldest goes.
        entries.erase(entries.begin(), entries.end() - kMaxEntries);
    }
    std::string text = std::string(kFirstLine) + "\n";
    for (const JournalEntry& entry : entries)
        text += lineOf(entry) + "\n";
    try {
        files::writeFileAtomically(folder_ + "/" + kFileName, text);
    } catch (const std::exception& e) {
        failed(e.what());
    }
}

void PrintJournal::record(const JournalEntry& entry)
{
    if (!writable(entry)) {
        failed("the job's names cannot be recorded");
        return;
    }
    change([&entry](std::vector<JournalEntry>& entries) {
        // Server and job together are the key: job 12 recorded as submitted, then as completed,
        // leaves one line.
        std::erase_if(entries, [&entry](const JournalEntry& e) { return e.server == entry.server && e.job == entry.job; });
        entries.push_back(entry);
    });
}

void PrintJournal::remove(const std::string& server, int job)
{
    // The file is written back even when no entry matches.
    change([&](std::vector<JournalEntry>& entries) {
        std::erase_if(entries, [&](const JournalEntry& e) { return e.server == server && e.job == job; });
    });
}

} // namespace mailsheet
