#pragma once

#include <QProcess>
#include <QString>

namespace mailsheet::e2e {

// A virtual X server on a free display (1280 x 1024, 24 bit) for the lifetime
// of the object.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !display_.isEmpty(); }
    QString display() const { return display_; } // such as ":1"
    QString failure() const { return failure_; }

    // The first visible window on this display named exactly `name`, waiting
    // up to timeoutMs for it to appear; empty when none did.
    QString findWindow(const QString& name, int timeoutMs = 30'000) const;

private:
    QProcess server_;
    QString display_;
    QString failure_;
};

} // namespace mailsheet::e2e
