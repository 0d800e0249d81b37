#include "launcher/AppEnvironment.h"

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <cstdlib>

namespace mailsheet {

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

void filterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    qtDefaultHandler(type, context, message);
}

} // namespace

void prepareApplicationEnvironment()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qtDefaultHandler = qInstallMessageHandler(filterQtMessages);
}

bool hasDisplay() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

} // namespace mailsheet
