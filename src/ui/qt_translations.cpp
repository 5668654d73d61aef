#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvanta {

QTranslator* install_qt_portuguese(QCoreApplication* app) {
    // Dates, month and day names (the folder chooser's among them) follow the default locale,
    // not the translations; whatever the system is set to, the agent speaks Brazilian Portuguese.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    auto* translator = new QTranslator(app);
    // The copy built into the executable (see src/ui/CMakeLists.txt) serves everywhere; the Qt
    // installation's folder is only a second chance.
    const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    bool loaded = false;
    for (const QString& folder :
         {QStringLiteral(":/qt-translations"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        // Tries qtbase_pt_BR, then qtbase_pt.
        loaded = translator->load(portuguese, QStringLiteral("qtbase"), QStringLiteral("_"), folder);
        if (loaded) break;
    }
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

}  // namespace orvanta
