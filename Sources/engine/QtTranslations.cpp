/*
 * Loads Qt's German base translation from Qt's translations folder and installs it on the running
 * application, or logs why not and returns none.
 */
#include "engine/QtTranslations.h"

#include "stores/SystemLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace sagwerk::QtTranslations {

QTranslator* install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_de"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        // Deleted at once on failure, so no unused translator stays behind as a child of the
        // application.
        delete translator;
        SystemLog::write(
            QStringLiteral("sag-werk: Deutsche Qt-Texte fehlen (qtbase_de.qm nicht in %1)").arg(folder));
        return nullptr;
    }
    return translator;
}

} // namespace sagwerk::QtTranslations
