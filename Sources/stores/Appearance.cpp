/*
 * Maps the stored appearance choice onto one palette for the whole application and keeps that
 * palette in step with the desktop. apply() reads the choice. For "system" it asks the desktop
 * portal for its colour scheme with a short blocking D-Bus call, and without an answer it goes by
 * the lightness of the desktop palette. setPalette then installs a light or dark palette built
 * from the grey tones. Before the program's palette first replaces the platform's, it saves a copy
 * so desktopPalette() can still report the desktop's colours. One DesktopListener, made by the
 * first apply(), follows portal SettingChanged signals and ThemeChange events, and
 * desktopPaletteSignal() tells other code when the desktop palette changed.
 */
#include "stores/Appearance.h"

#include "stores/UserDefaults.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QPointer>
#include <QTimer>

namespace sagwerk::Appearance {

namespace {

// A missing key reads as "system".
const Setting<QString> appearanceSetting{"appearance", QStringLiteral("system")};

const auto portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const auto portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const auto portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const auto schemeNamespace = QStringLiteral("org.freedesktop.appearance");
const auto schemeKey = QStringLiteral("color-scheme");

// The desktop's answer should never hold up the start: no answer in time
// means no preference.
constexpr int portalTimeoutMs = 300;

// Equal red, green and blue from a level between 0 and 1: 0.5 gives a middle grey.
QColor grey(double white) {
    const auto level = static_cast<float>(white);
    return QColor::fromRgbF(level, level, level);
}

// The windows' grey tones and accent, so plain widgets match the painted ones.
struct Tones {
    double background, sidebar, card, border, hover, text, secondary;
};
// Light and dark mirror each other: text at 0.05 on a 0.985 background against text at 0.96 on a
// 0.055 background.
constexpr Tones lightTones{0.985, 0.955, 1.0, 0.90, 0.955, 0.05, 0.45};
constexpr Tones darkTones{0.055, 0.085, 0.105, 0.18, 0.14, 0.96, 0.62};

// Fills the same roles for all three groups. Only Disabled differs: its text and button labels use
// the secondary tone, and its highlight is the border grey instead of the accent.
QPalette makePalette(const Tones& tones, bool dark) {
    const QColor accent = QColor::fromRgbF(0.48f, 0.36f, 0.98f);
    const QColor text = grey(tones.text);
    const QColor secondary = grey(tones.secondary);
    QPalette palette;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor foreground = disabled ? secondary : text;
        palette.setColor(group, QPalette::Window, grey(tones.background));
        palette.setColor(group, QPalette::WindowText, foreground);
        palette.setColor(group, QPalette::Base, grey(tones.card));
        palette.setColor(group, QPalette::AlternateBase, grey(tones.sidebar));
        palette.setColor(group, QPalette::Text, foreground);
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Button, grey(tones.card));
        palette.setColor(group, QPalette::ButtonText, foreground);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::ToolTipBase, grey(tones.card));
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Highlight, disabled ? grey(tones.border) : accent);
        palette.setColor(group, QPalette::HighlightedText, disabled ? secondary : QColor(Qt::white));
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::LinkVisited, accent.darker(120));
        // The bevel roles: outlines are the border tone.
        palette.setColor(group, QPalette::Light, dark ? grey(tones.border) : QColor(Qt::white));
        palette.setColor(group, QPalette::Midlight, grey(tones.hover));
        palette.setColor(group, QPalette::Mid, grey(tones.border));
        // darker(130) divides the brightness by 1.3, so in light mode the shading role sits below
        // the border tone.
        palette.setColor(group, QPalette::Dark, dark ? grey(0.02) : grey(tones.border).darker(130));
        palette.setColor(group, QPalette::Shadow, dark ? QColor(Qt::black) : grey(tones.text));
    }
    return palette;
}

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrap(QVariant value) {
    // Loops rather than unwrapping once, so one or two layers both end at the plain value.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// 1 = prefer dark, 2 = prefer light, anything else = no preference.
std::optional<AppAppearance> fromScheme(const QVariant& value) {
    bool ok = false;
    // A value that is not a number fails toUInt and gives no preference. So does 0 or any number
    // besides 1 and 2.
    const uint scheme = unwrap(value).toUInt(&ok);
    if (ok && scheme == 1)
        return AppAppearance::dark;
    if (ok && scheme == 2)
        return AppAppearance::light;
    return std::nullopt;
}

// No preference when there is no session bus, when the call fails (no portal, or no reply within
// 300 ms), or when the reply has no arguments.
std::optional<AppAppearance> desktopPreference() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    call << schemeNamespace << schemeKey;
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return fromScheme(reply.arguments().constFirst());
}

// Qt sets this attribute once the application palette is set explicitly. Until then
// QGuiApplication::palette() still shows the platform theme.
bool programPaletteSet() {
    return QCoreApplication::testAttribute(Qt::AA_SetPalette);
}

// The platform's palette as it was before the program set its own.
QPalette& keptDesktopPalette() {
    // Stays a default-constructed palette until setPalette or rereadDesktop saves the platform's
    // palette into it.
    static QPalette palette;
    return palette;
}

// Does nothing without a QApplication. The copy is taken only before the first override, because
// after it QGuiApplication::palette() returns the program's own palette.
void setPalette(AppAppearance look) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (!programPaletteSet())
        keptDesktopPalette() = QGuiApplication::palette();
    QApplication::setPalette(look == AppAppearance::dark ? makePalette(darkTones, true)
                                                         : makePalette(lightTones, false));
}

// Reads the platform's palette again after the desktop changed its theme. It
// shows only while the program's own palette is unset, so that is unset for
// a moment and set again before anything paints.
void rereadDesktop() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Taken before the reset below so that a real change can be told from a repeat notice.
    const QPalette before = desktopPalette();
    if (programPaletteSet()) {
        // The order matters. The platform palette has to be saved while the program's palette is
        // cleared, and before apply() sets it again, or the saved copy would be the program's own
        // colours.
        QApplication::setPalette(QPalette());
        keptDesktopPalette() = QGuiApplication::palette();
        apply();
    }
    // The signal goes out only when the colours differ, so a ThemeChange that leaves the desktop
    // palette as it was does not make listeners redraw.
    if (desktopPalette() != before)
        emit desktopPaletteSignal().changed();
}

// Follows the desktop: its announced colour scheme while "system" is chosen,
// and its palette when it switches its theme.
class DesktopListener final : public QObject {
    Q_OBJECT

public:
    DesktopListener() {
        // A QDBusVariant parameter does not connect in Qt 6.4; the whole message does.
        QDBusConnection::sessionBus().connect(portalService, portalPath, portalInterface,
                                              QStringLiteral("SettingChanged"), this,
                                              SLOT(settingChanged(QDBusMessage)));
        // A filter on the application object sees the events of every object, so a single listener
        // covers all windows.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    // Every window hears of a theme change: one reading for all of them.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // pending_ merges the burst of ThemeChange events into one reading. The zero-delay timer
        // runs it after the current events have been handled.
        if (event->type() == QEvent::ThemeChange && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                rereadDesktop();
            });
        }
        // The event is passed on, not consumed, so the windows still handle it.
        return QObject::eventFilter(watched, event);
    }

private slots:
    void settingChanged(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        // SettingChanged carries namespace, key and value. Every other setting is ignored, and so
        // is any change while the user has chosen light or dark explicitly.
        if (arguments.size() < 3 || arguments[0].toString() != schemeNamespace ||
            arguments[1].toString() != schemeKey || current() != AppAppearance::system)
            return;
        // A value of 0 here gives no announced preference, so resolveSystem falls back to the
        // desktop palette's lightness.
        setPalette(resolveSystem(fromScheme(arguments[2]), desktopPalette()));
    }

private:
    bool pending_ = false;
};

void listenToDesktop() {
    // The QPointer becomes null when the listener is deleted along with the application, so a
    // later application gets a new one.
    static QPointer<DesktopListener> listener;
    if (listener || !QCoreApplication::instance())
        return;
    listener = new DesktopListener;
    listener->setParent(QCoreApplication::instance());
}

} // namespace

// These strings are what is stored. system leaves the switch and falls through to the same text as
// the default.
QString rawValue(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::light:
        return QStringLiteral("light");
    case AppAppearance::dark:
        return QStringLiteral("dark");
    case AppAppearance::system:
        break;
    }
    return QStringLiteral("system");
}

// The comparison is exact, so "Dark" or an empty string gives nullopt, and current() then treats
// it as system.
std::optional<AppAppearance> fromRaw(const QString& raw) {
    for (auto appearance : {AppAppearance::system, AppAppearance::light, AppAppearance::dark})
        if (raw == rawValue(appearance))
            return appearance;
    return std::nullopt;
}

AppAppearance current() {
    return fromRaw(UserDefaults::standard().value(appearanceSetting)).value_or(AppAppearance::system);
}

void setCurrent(AppAppearance appearance) {
    // The choice is stored first because apply() reads it back through current().
    UserDefaults::standard().set(appearanceSetting.key, rawValue(appearance).toStdString());
    apply();
}

void apply() {
    // The first apply() installs the desktop listener. Later calls find it already there.
    listenToDesktop();
    const AppAppearance choice = current();
    setPalette(choice == AppAppearance::system ? resolveSystem(desktopPreference(), desktopPalette())
                                               : choice);
}

// For example, with no announcement and a window colour of lightness 0.2 the result is dark. A
// lightness of exactly 0.5 gives light.
AppAppearance resolveSystem(std::optional<AppAppearance> announced, const QPalette& desktop) {
    if (announced && *announced != AppAppearance::system)
        return *announced;
    return desktop.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? AppAppearance::dark
                                                                                : AppAppearance::light;
}

QPalette desktopPalette() {
    // While the program's palette is unset, this is the live platform palette. Otherwise it is the
    // saved copy, which is default-constructed if none was ever saved.
    if (!programPaletteSet() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette();
    return keptDesktopPalette();
}

DesktopPaletteSignal& desktopPaletteSignal() {
    // Created once, at the first call. It takes the application as parent only if one exists at
    // that moment.
    static DesktopPaletteSignal* signal = [] {
        auto* made = new DesktopPaletteSignal;
        if (QCoreApplication* app = QCoreApplication::instance())
            made->setParent(app);
        return made;
    }();
    return *signal;
}

} // namespace sagwerk::Appearance

#include "Appearance.moc"
