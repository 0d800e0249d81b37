#include "launcher/AppEnvironment.h"

#include "translations/Translations.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mailsheet {

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// Whether the platform list is ours: then a display that cannot be opened is
// expected, and the job's own message says so when it matters.
bool platformChosenHere = false;

// Set once the application object has its platform: a fatal message before
// that is the platform failing to start.
bool platformStarted = false;

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool isFallbackNotice(const QMessageLogContext& context, const QString& message)
{
    const QLatin1String category(context.category ? context.category : "");
    return (category == QLatin1String("qt.qpa.xcb") && message.startsWith(QLatin1String("could not connect to display"))) ||
           (category == QLatin1String("qt.qpa.plugin") && message.startsWith(QLatin1String("Could not ")) &&
            message.contains(QLatin1String("the Qt platform plugin")));
}

// Why the displays the environment names cannot serve.
std::string displayReason()
{
    const char* x11 = variable("DISPLAY");
    const char* wayland = variable("WAYLAND_DISPLAY");
    if (!x11 && !wayland)
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (x11 && wayland)
        return std::string("cannot open Wayland display ") + wayland + " nor display " + x11;
    return x11 ? std::string("cannot open display ") + x11 : std::string("cannot open Wayland display ") + wayland;
}

// Qt aborts when no platform of QT_QPA_PLATFORM starts. A job that cannot
// start fails as any other: its message on standard error, exit status 1, the
// job file untouched (nothing has read it yet).
[[noreturn]] void platformFailed()
{
    const std::string platforms = variable("QT_QPA_PLATFORM") ? variable("QT_QPA_PLATFORM") : "";
    std::string message = "Cannot start the platform " + platforms;
    if (platforms.find("xcb") != std::string::npos || platforms.find("wayland") != std::string::npos)
        message += ": " + displayReason();
    message += ".\n";
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    // Inside the application object's constructor: nothing may be torn down.
    std::_Exit(1);
}

void filterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && !platformStarted)
        platformFailed();
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (platformChosenHere && type != QtFatalMsg && isFallbackNotice(context, message))
        return;
    qtDefaultHandler(type, context, message);
}

} // namespace

void prepareApplicationEnvironment()
{
    if (!variable("QT_QPA_PLATFORM")) {
        // Qt tries the platforms of the list in order until one opens; the
        // display platforms come in the order Qt itself would try them.
        std::string platforms;
        if (variable("WAYLAND_DISPLAY"))
            platforms += "wayland;";
        if (variable("DISPLAY"))
            platforms += "xcb;";
        platforms += "offscreen";
        setenv("QT_QPA_PLATFORM", platforms.c_str(), 1);
        platformChosenHere = true;
    }
    qtDefaultHandler = qInstallMessageHandler(filterQtMessages);
    // Called by the application object's constructor, once its platform is there.
    qAddPreRoutine([] {
        platformStarted = true;
        installTranslations();
    });
}

bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

std::string noDisplayReason()
{
    const char* x11 = variable("DISPLAY");
    const char* wayland = variable("WAYLAND_DISPLAY");
    if (!x11 && !wayland)
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (!platformChosenHere)
        return "the platform " + QGuiApplication::platformName().toStdString() + " shows no windows";
    return displayReason();
}

} // namespace mailsheet
