#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace mailsheet::e2e {

// A desktop for the lifetime of the object: a virtual X server on a free
// display (1280 x 1024, 24 bit) and a session message bus of its own, as a
// desktop has. Without a bus a program on the display has the message bus
// library start one, which forks a multi-threaded program; under
// AddressSanitizer that child can hang on an allocator lock another thread
// held, and the program's window never comes.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !display_.isEmpty(); }
    QString display() const { return display_; } // such as ":1"
    QString failure() const { return failure_; }

    // Puts a program on this desktop: its display, the X platform and the
    // session bus.
    void addTo(QProcessEnvironment& environment) const;

    // The first visible window on this display named exactly `name`, waiting
    // up to timeoutMs for it to appear; empty when none did.
    QString findWindow(const QString& name, int timeoutMs = 30'000) const;

private:
    void startBus();

    QProcess server_;
    QProcess bus_;
    QString busAddress_;
    QString display_;
    QString failure_;
};

} // namespace mailsheet::e2e
