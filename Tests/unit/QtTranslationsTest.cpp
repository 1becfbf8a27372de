/*
 * Checks that QtTranslations::install turns Qt's built-in texts German: shortcut names, dialog
 * buttons and QLineEdit's standard context menu. The test first asserts that the menu is still
 * English. It then installs the translator, builds fresh widgets and compares their texts. Last,
 * it removes and deletes the returned translator so that later tests see untranslated Qt.
 */
#include "engine/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

#include <memory>

namespace sagwerk {
namespace {

// Collects menu entry texts, skipping separators and dropping mnemonic ampersands and any shortcut
// part after a tab.
QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            texts << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    return texts;
}

// Qt's own texts, which the program does not write itself, come in German
// whatever the system language is (the test runs in the C locale).
TEST(QtTranslationsTest, QtsOwnTextsAreGerman) {
    QLineEdit field;
    // createStandardContextMenu hands ownership to the caller, hence the unique_ptr.
    const auto englishMenu = std::unique_ptr<QMenu>(field.createStandardContextMenu());
    ASSERT_TRUE(actionTexts(*englishMenu).contains(QStringLiteral("Undo")))
        << "Qt's texts were already translated";

    QTranslator* translator = QtTranslations::install();
    ASSERT_NE(translator, nullptr) << "qtbase_de.qm is not installed";
    struct Case {
        const char* what;
        QString shown;
        QString german;
    };
    // These widgets are created after install, so their texts pass through the translator.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    const auto menu = std::unique_ptr<QMenu>(field.createStandardContextMenu());
    const QStringList entries = actionTexts(*menu);
    // Entries 0 and 3 and the last entry are taken by position in the standard menu. value()
    // yields an empty string instead of failing if the menu is shorter.
    const Case cases[] = {
        {"quit shortcut", QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText),
         QStringLiteral("Strg+Q")},
        {"cancel button", buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
         QStringLiteral("Abbrechen")},
        {"first context menu entry", entries.value(0), QStringLiteral("Rückgängig")},
        {"copy entry", entries.value(3), QStringLiteral("Kopieren")},
        {"last context menu entry", entries.value(entries.size() - 1), QStringLiteral("Alles auswählen")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, c.german) << c.what << ": " << entries.join(QLatin1Char('|')).toStdString();

    QCoreApplication::removeTranslator(translator);
    delete translator;
}

} // namespace
} // namespace sagwerk
