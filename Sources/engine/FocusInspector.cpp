#include "engine/FocusInspector.h"

#include "platform/FocusProbe.h"
#include "platform/Platform.h"

namespace sagwerk::FocusInspector {

const QSet<QString>& textRoles() {
    static const QSet<QString> roles{QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                     QStringLiteral("AXComboBox"), QStringLiteral("AXSearchField")};
    return roles;
}

const QSet<QString>& nonTextRoles() {
    static const QSet<QString> roles{
        QStringLiteral("AXButton"),   QStringLiteral("AXStaticText"),  QStringLiteral("AXImage"),
        QStringLiteral("AXRow"),      QStringLiteral("AXCell"),        QStringLiteral("AXOutline"),
        QStringLiteral("AXTable"),    QStringLiteral("AXList"),        QStringLiteral("AXRadioButton"),
        QStringLiteral("AXCheckBox"), QStringLiteral("AXMenuItem"),    QStringLiteral("AXMenuBarItem"),
        QStringLiteral("AXSlider"),   QStringLiteral("AXPopUpButton"), QStringLiteral("AXTabGroup"),
        QStringLiteral("AXToolbar"),  QStringLiteral("AXScrollArea"),  QStringLiteral("AXSplitGroup"),
        QStringLiteral("AXColumn"),   QStringLiteral("AXBrowser"),
    };
    return roles;
}

Result check() {
    const FocusProbe* probe = platform().focus;
    if (!probe || !probe->isTrusted())
        return Result::unknown;
    const auto element = probe->focusedElement();
    if (!element)
        return Result::unknown;
    if (textRoles().contains(element->role))
        return Result::text;
    // An editable element takes text whatever its role says.
    if (element->valueSettable)
        return Result::text;
    if (nonTextRoles().contains(element->role))
        return Result::notText;
    return Result::unknown;
}

} // namespace sagwerk::FocusInspector
