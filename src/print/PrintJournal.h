#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mailsheet {

// One print job that a run handed to a print server for a statement.
struct JournalEntry {
    enum class State { Submitted, Completed };

    std::string statement;  // what identifies the statement (a digest)
    std::string server;     // the print server, as CupsPrinter names it
    std::string printerUri; // where the job was sent
    std::string queue;      // the destination's name, for messages
    int job = 0;
    State state = State::Submitted;
    std::int64_t time = 0; // seconds since the epoch of the last change
};

// The print jobs of recent runs, so that a run on a job file that an earlier
// run already sent finds that job instead of printing the statement again.
// One small text file (a line per job, the newest kept) in a folder of the
// user's own, replaced whole on every change under a lock, so that runs side
// by side lose none of each other's lines and a run killed mid-write leaves
// the previous file. The journal is a help, not a condition: when its folder
// cannot be used the first failure is given to the warning (once per
// object), and printing goes on without it.
class PrintJournal {
public:
    static constexpr std::size_t kMaxEntries = 256;

    // folder: where the journal lives; created (0700) when first written.
    explicit PrintJournal(std::string folder);

    // $XDG_STATE_HOME/mailsheet, else ~/.local/state/mailsheet; empty when
    // neither XDG_STATE_HOME nor HOME is set.
    static std::string userFolder();

    const std::string& folder() const { return folder_; }

    // The newest entry of the statement on the server.
    std::optional<JournalEntry> find(const std::string& statement, const std::string& server) const;

    // Adds the entry, replacing one of the same server and job; the oldest
    // lines beyond kMaxEntries go.
    void record(const JournalEntry& entry);

    // Removes the entry of that server and job, if there is one.
    void remove(const std::string& server, int job);

    // Why the journal could not be read or written the first time it failed;
    // empty while it has not.
    const std::string& failure() const { return failure_; }

private:
    std::vector<JournalEntry> read() const;
    template <typename Change> void change(Change&& change);
    void failed(const std::string& why) const;

    std::string folder_;
    mutable std::string failure_;
};

} // namespace mailsheet
