#pragma once

#include <QSet>
#include <QString>

#include <map>
#include <string>

namespace mailsheet::print_test {

class TestQueue;

// Checks that a job is gone from the queue and its history and was never
// printed: once the queue is enabled, a later job of the same queue arrives
// (the queue prints in order, so the cancelled one would have come first)
// and no PDF since `before` holds `text`.
void expectGoneUnprinted(const TestQueue& queue, int job, const QSet<QString>& before, const std::string& text);

// The job attributes the print server (CUPS_SERVER: the test scheduler)
// keeps of a job, pending or ended, each value as text ("2",
// "two-sided-long-edge", several values joined by commas); empty when it
// does not answer.
std::map<std::string, std::string> jobAttributes(int job);

// An integer attribute of a job (such as job-impressions-completed); -1 when
// there is none.
int jobInteger(int job, const QString& attribute);

// Whether the print server's queue takes a value of a job option (such as
// sides two-sided-short-edge), as the queue itself says.
bool printerOffers(const std::string& queue, const char* option, const char* value);

// The one job of the queue once the scheduler holds its whole document;
// 0 when none came within a minute.
int queuedJobWithDocument(const TestQueue& queue);

// "127.0.0.1:PORT" of a port where nothing listens: connections are refused.
std::string refusedAddress();

} // namespace mailsheet::print_test
