#include "report/StatementSettings.h"

#include "text/Cp936.h"

#include <QDir>
#include <QSettings>

namespace mailsheet {

StatementSettings StatementSettings::defaults()
{
    return {"www.example.com.cn", "400-000-0000"};
}

StatementSettings StatementSettings::fromIniFile(const QString& path)
{
    StatementSettings settings = defaults();
    const QSettings ini(path, QSettings::IniFormat);
    const auto read = [&ini](const char* key, std::string& target) {
        const QVariant value = ini.value(QStringLiteral("Statement/") + QLatin1String(key));
        if (value.isValid())
            target = cp936::fromUnicode(value.toString());
    };
    read("FirmWebAddress", settings.firmWebAddress);
    read("ServicePhone", settings.servicePhone);
    return settings;
}

QString StatementSettings::iniPathBeside(const QString& executableFolder)
{
    return QDir(executableFolder).filePath(QStringLiteral("mailsheet.ini"));
}

} // namespace mailsheet
