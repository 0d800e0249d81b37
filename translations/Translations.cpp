/*
 * Looks up the program's own and Qt's texts for the system locale and installs each catalogue that
 * loads, skipping one that doesn't.
 */
#include "translations/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

namespace mailsheet {

void installTranslations()
{
    const QLocale locale = QLocale::system();
    QCoreApplication* application = QCoreApplication::instance();
    const auto install = [application, &locale](const QString& name, const QString& folder) {
        // The application as parent keeps the translator alive after this returns;
        // installTranslator() takes no ownership.
        auto* translator = new QTranslator(application);
        if (translator->load(locale, name, QStringLiteral("_"), folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    };
    // Qt asks the translator installed last first, so qtbase is searched before this one.
    install(QStringLiteral("mailsheet"), QStringLiteral(":/i18n"));
    // The file and print dialogs, message box buttons and the like.
    install(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

} // namespace mailsheet
