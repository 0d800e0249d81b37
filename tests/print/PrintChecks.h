#pragma once

#include <QSet>
#include <QString>

#include <string>

namespace mailsheet::print_test {

class TestQueue;

// Checks that a job is gone from the queue and its history and was never
// printed: once the queue is enabled, a later job of the same queue arrives
// (the queue prints in order, so the cancelled one would have come first)
// and no PDF since `before` holds `text`.
void expectGoneUnprinted(const TestQueue& queue, int job, const QSet<QString>& before, const std::string& text);

// An integer attribute of a job of the local scheduler, as ipptool reads
// it (such as job-impressions-completed); -1 when there is none.
int jobInteger(int job, const QString& attribute);

// "127.0.0.1:PORT" of a port where nothing listens: connections are refused.
std::string refusedAddress();

} // namespace mailsheet::print_test
