#include "platform/linux/AtspiFocusProbe.h"

#include "platform/linux/AtspiFocusTracker.h"
#include "platform/linux/XDisplay.h"

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSet>

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <vector>

namespace sagwerk {

namespace {

// Like the messaging timeout of the accessibility API: an application that
// does not answer in time leaves the focus unknown.
constexpr int budgetMs = 300;
// A lookup made this recently for the same window is still good for the
// choice of the paste shortcut.
constexpr int reuseMs = 2000;
constexpr int maxDepth = 40;

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString noReply = QStringLiteral("org.freedesktop.DBus.Error.NoReply");

struct Node {
    QString service;
    QString path;
};

bool hasState(const QList<uint>& states, AtspiStateType state) {
    const auto word = static_cast<qsizetype>(state / 32);
    return word < states.size() && ((states.at(word) >> (state % 32)) & 1U) != 0;
}

// One lookup: every call gets what is left of the budget as its timeout.
class Walk final {
public:
    Walk(const QDBusConnection& bus, const QElapsedTimer& clock)
        : bus_(bus)
        , clock_(clock) {}

    bool expired() const { return remaining() <= 0; }

    // The reply, an error reply included; none when the time ran out.
    std::optional<QDBusMessage> ask(const QString& service, const QString& path, const QString& interface,
                                    const QString& method, const QVariantList& arguments = {}) const {
        if (expired())
            return std::nullopt;
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusMessage reply = bus_.call(message, QDBus::Block, remaining());
        if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == noReply)
            return std::nullopt;
        return reply;
    }

    std::optional<QDBusMessage> call(const QString& service, const QString& path, const QString& interface,
                                     const QString& method, const QVariantList& arguments = {}) const {
        auto reply = ask(service, path, interface, method, arguments);
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            return std::nullopt;
        return reply;
    }

    std::optional<std::vector<Node>> children(const Node& node) const {
        const auto reply = call(node.service, node.path, accessibleInterface, QStringLiteral("GetChildren"));
        if (!reply)
            return std::nullopt;
        return nodes(reply->arguments().constFirst());
    }

    std::optional<QList<uint>> states(const Node& node) const {
        const auto reply = call(node.service, node.path, accessibleInterface, QStringLiteral("GetState"));
        if (!reply)
            return std::nullopt;
        const QVariant value = reply->arguments().constFirst();
        if (!value.canConvert<QDBusArgument>())
            return std::nullopt;
        return qdbus_cast<QList<uint>>(value.value<QDBusArgument>());
    }

    std::optional<unsigned> role(const Node& node) const {
        const auto reply = call(node.service, node.path, accessibleInterface, QStringLiteral("GetRole"));
        if (!reply)
            return std::nullopt;
        bool ok = false;
        const unsigned value = reply->arguments().constFirst().toUInt(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }

    std::optional<Node> parent(const Node& node) const {
        const auto reply = call(node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Parent")});
        if (!reply)
            return std::nullopt;
        const QVariant value = reply->arguments().constFirst().value<QDBusVariant>().variant();
        if (!value.canConvert<QDBusArgument>())
            return std::nullopt;
        const auto argument = value.value<QDBusArgument>();
        Node result;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> result.service >> path;
        argument.endStructure();
        result.path = path.path();
        return result;
    }

    // The element, when it still holds the focus.
    std::optional<AtspiFocusProbe::Found> ifFocused(const Node& node) const {
        const auto states = this->states(node);
        if (!states || !hasState(*states, ATSPI_STATE_FOCUSED))
            return std::nullopt;
        return found(node, *states);
    }

    // The application searches itself: one call, however large its tree.
    // The deepest match is the focused element, not the toolbar around it.
    // None with `unsupported` set when it has no Collection interface.
    std::optional<AtspiFocusProbe::Found> matchFocused(const Node& application, bool& unsupported) const {
        const auto reply =
            ask(application.service, application.path, QStringLiteral("org.a11y.atspi.Collection"),
                QStringLiteral("GetMatches"),
                {QVariant::fromValue(focusedRule()), uint(ATSPI_Collection_SORT_ORDER_CANONICAL), 0, true});
        if (!reply)
            return std::nullopt;
        if (reply->type() != QDBusMessage::ReplyMessage) {
            unsupported =
                reply->type() == QDBusMessage::ErrorMessage &&
                (reply->errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") ||
                 reply->errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface") ||
                 reply->errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject") ||
                 reply->errorName() == QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
            return std::nullopt;
        }
        if (reply->arguments().isEmpty())
            return std::nullopt;
        const std::vector<Node> matches = nodes(reply->arguments().constFirst());
        for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
            if (auto result = ifFocused(*match))
                return result;
            if (expired())
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Depth-first through showing children for the FOCUSED state. Lists and
    // tables that manage their descendants may hold thousands of items that
    // are created on request: they are not entered.
    std::optional<AtspiFocusProbe::Found> findFocused(const Node& node, int depth = 0) const {
        if (depth > maxDepth)
            return std::nullopt;
        const auto kids = children(node);
        if (!kids)
            return std::nullopt;
        struct Kid {
            Node node;
            QList<uint> states;
        };
        std::vector<Kid> showing;
        for (const Node& kid : *kids) {
            const auto states = this->states(kid);
            if (!states) {
                if (expired())
                    return std::nullopt;
                continue;
            }
            if (hasState(*states, ATSPI_STATE_FOCUSED))
                return found(kid, *states, node);
            if (hasState(*states, ATSPI_STATE_SHOWING) && !hasState(*states, ATSPI_STATE_MANAGES_DESCENDANTS))
                showing.push_back({kid, *states});
        }
        // The active window first: only there can the focus be.
        std::stable_partition(showing.begin(), showing.end(),
                              [](const Kid& kid) { return hasState(kid.states, ATSPI_STATE_ACTIVE); });
        for (const Kid& kid : showing) {
            if (auto result = findFocused(kid.node, depth + 1))
                return result;
            if (expired())
                return std::nullopt;
        }
        return std::nullopt;
    }

    // What the focus test needs of a focused element.
    std::optional<AtspiFocusProbe::Found> found(const Node& node, const QList<uint>& states,
                                                const std::optional<Node>& parent = std::nullopt) const {
        const auto role = this->role(node);
        if (!role)
            return std::nullopt;
        AtspiFocusProbe::Found result;
        result.role = *role;
        result.editable = hasState(states, ATSPI_STATE_EDITABLE);
        result.service = node.service;
        result.path = node.path;
        if (*role == ATSPI_ROLE_MENU) {
            const auto menuParent = parent ? parent : this->parent(node);
            result.parentRole = ATSPI_ROLE_INVALID;
            if (menuParent)
                result.parentRole = this->role(*menuParent).value_or(ATSPI_ROLE_INVALID);
        }
        return result;
    }

private:
    int remaining() const { return budgetMs - static_cast<int>(clock_.elapsed()); }

    static std::vector<Node> nodes(const QVariant& value) {
        std::vector<Node> result;
        if (!value.canConvert<QDBusArgument>())
            return result;
        const auto argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString service;
            QDBusObjectPath path;
            argument.beginStructure();
            argument >> service >> path;
            argument.endStructure();
            result.push_back({service, path.path()});
        }
        argument.endArray();
        return result;
    }

    // The match rule of the Collection interface for "every element with
    // the FOCUSED state", laid out as libatspi sends it: the states as a
    // bit set of two words, no attributes, a role bit set of four words, no
    // interfaces, not inverted.
    static QDBusArgument focusedRule() {
        QDBusArgument rule;
        rule.beginStructure();
        rule << QList<int>{1 << ATSPI_STATE_FOCUSED, 0} << int(ATSPI_Collection_MATCH_ALL);
        rule.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
        rule.endMap();
        rule << int(ATSPI_Collection_MATCH_ALL) << QList<int>{0, 0, 0, 0} << int(ATSPI_Collection_MATCH_ALL)
             << QStringList() << int(ATSPI_Collection_MATCH_ALL) << false;
        rule.endStructure();
        return rule;
    }

    const QDBusConnection& bus_;
    const QElapsedTimer& clock_;
};

// Our own windows are served by Qt's accessibility bridge on this very
// thread: asking it over the bus would block until the timeout. Qt's roles
// are put into AT-SPI terms, so that the one role table applies.
unsigned atspiRoleOf(QAccessible::Role role) {
    switch (role) {
    case QAccessible::EditableText:
        return ATSPI_ROLE_TEXT;
    case QAccessible::Paragraph:
        return ATSPI_ROLE_PARAGRAPH;
    case QAccessible::Terminal:
        return ATSPI_ROLE_TERMINAL;
    case QAccessible::ComboBox:
        return ATSPI_ROLE_COMBO_BOX;
    case QAccessible::PushButton:
        return ATSPI_ROLE_PUSH_BUTTON;
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return ATSPI_ROLE_PUSH_BUTTON_MENU;
    case QAccessible::CheckBox:
        return ATSPI_ROLE_CHECK_BOX;
    case QAccessible::RadioButton:
        return ATSPI_ROLE_RADIO_BUTTON;
    case QAccessible::StaticText:
        return ATSPI_ROLE_LABEL;
    case QAccessible::Graphic:
        return ATSPI_ROLE_IMAGE;
    case QAccessible::List:
        return ATSPI_ROLE_LIST;
    case QAccessible::ListItem:
        return ATSPI_ROLE_LIST_ITEM;
    case QAccessible::Table:
        return ATSPI_ROLE_TABLE;
    case QAccessible::Row:
        return ATSPI_ROLE_TABLE_ROW;
    case QAccessible::Cell:
        return ATSPI_ROLE_TABLE_CELL;
    case QAccessible::ColumnHeader:
        return ATSPI_ROLE_COLUMN_HEADER;
    case QAccessible::Tree:
        return ATSPI_ROLE_TREE;
    case QAccessible::TreeItem:
        return ATSPI_ROLE_TREE_ITEM;
    case QAccessible::Slider:
        return ATSPI_ROLE_SLIDER;
    case QAccessible::PageTab:
        return ATSPI_ROLE_PAGE_TAB;
    case QAccessible::PageTabList:
        return ATSPI_ROLE_PAGE_TAB_LIST;
    case QAccessible::ToolBar:
        return ATSPI_ROLE_TOOL_BAR;
    case QAccessible::MenuBar:
        return ATSPI_ROLE_MENU_BAR;
    case QAccessible::PopupMenu:
        return ATSPI_ROLE_MENU;
    case QAccessible::MenuItem:
        return ATSPI_ROLE_MENU_ITEM;
    case QAccessible::Splitter:
        return ATSPI_ROLE_SPLIT_PANE;
    default:
        return ATSPI_ROLE_UNKNOWN;
    }
}

} // namespace

AtspiFocusProbe::AtspiFocusProbe(QString sessionBusAddress)
    : sessionBusAddress_(std::move(sessionBusAddress))
    , connectionName_(QStringLiteral("sagwerk-a11y-%1").arg(reinterpret_cast<quintptr>(this)))
    , x_(std::make_unique<XDisplay>())
    , tracker_(std::make_unique<AtspiFocusTracker>()) {
    // Focus changes are heard from the start on: an application that has
    // the focus at the first dictation has usually announced it.
    accessibilityBus();
}

AtspiFocusProbe::~AtspiFocusProbe() {
    QDBusConnection::disconnectFromBus(connectionName_);
    QDBusConnection::disconnectFromBus(connectionName_ + QStringLiteral("-session"));
}

FocusRole AtspiFocusProbe::roleOf(unsigned role, bool editable, unsigned parentRole) {
    switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_TERMINAL:
        // Read-only text may still be a field the user types into somehow:
        // it stays unclassified and gets the paste.
        return editable ? FocusRole::textArea : FocusRole::other;
    case ATSPI_ROLE_MENU:
        return parentRole == ATSPI_ROLE_MENU_BAR ? FocusRole::menuBarItem : FocusRole::menuItem;
    default:
        break;
    }
    static const QHash<unsigned, FocusRole> table{
        {ATSPI_ROLE_ENTRY, FocusRole::textField},
        {ATSPI_ROLE_PASSWORD_TEXT, FocusRole::textField},
        {ATSPI_ROLE_COMBO_BOX, FocusRole::comboBox},
        {ATSPI_ROLE_PUSH_BUTTON, FocusRole::button},
        {ATSPI_ROLE_TOGGLE_BUTTON, FocusRole::button},
        {ATSPI_ROLE_PUSH_BUTTON_MENU, FocusRole::popUpButton},
        {ATSPI_ROLE_LABEL, FocusRole::staticText},
        {ATSPI_ROLE_STATIC, FocusRole::staticText},
        {ATSPI_ROLE_IMAGE, FocusRole::image},
        {ATSPI_ROLE_ICON, FocusRole::image},
        {ATSPI_ROLE_LIST_ITEM, FocusRole::row},
        {ATSPI_ROLE_TABLE_ROW, FocusRole::row},
        {ATSPI_ROLE_TREE_ITEM, FocusRole::row},
        {ATSPI_ROLE_TABLE_CELL, FocusRole::cell},
        {ATSPI_ROLE_TREE, FocusRole::outline},
        {ATSPI_ROLE_TREE_TABLE, FocusRole::outline},
        {ATSPI_ROLE_TABLE, FocusRole::table},
        {ATSPI_ROLE_LIST, FocusRole::list},
        {ATSPI_ROLE_LIST_BOX, FocusRole::list},
        {ATSPI_ROLE_RADIO_BUTTON, FocusRole::radioButton},
        // Tabs are radio buttons of a tab group there.
        {ATSPI_ROLE_PAGE_TAB, FocusRole::radioButton},
        {ATSPI_ROLE_CHECK_BOX, FocusRole::checkBox},
        {ATSPI_ROLE_MENU_ITEM, FocusRole::menuItem},
        {ATSPI_ROLE_CHECK_MENU_ITEM, FocusRole::menuItem},
        {ATSPI_ROLE_RADIO_MENU_ITEM, FocusRole::menuItem},
        {ATSPI_ROLE_TEAROFF_MENU_ITEM, FocusRole::menuItem},
        {ATSPI_ROLE_SLIDER, FocusRole::slider},
        {ATSPI_ROLE_PAGE_TAB_LIST, FocusRole::tabGroup},
        {ATSPI_ROLE_TOOL_BAR, FocusRole::toolbar},
        {ATSPI_ROLE_SCROLL_PANE, FocusRole::scrollArea},
        {ATSPI_ROLE_SPLIT_PANE, FocusRole::splitGroup},
        {ATSPI_ROLE_COLUMN_HEADER, FocusRole::column},
        {ATSPI_ROLE_TABLE_COLUMN_HEADER, FocusRole::column},
    };
    return table.value(role, FocusRole::other);
}

QString AtspiFocusProbe::accessibilityBusAddress() const {
    const QString fromEnvironment = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString sessionName = connectionName_ + QStringLiteral("-session");
    QDBusConnection session = sessionBusAddress_.isEmpty()
                                  ? QDBusConnection::sessionBus()
                                  : QDBusConnection::connectToBus(sessionBusAddress_, sessionName);
    QString address;
    if (session.isConnected()) {
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, budgetMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            address = reply.arguments().constFirst().toString();
    }
    // A failed private connection would be handed out again: try afresh next time.
    if (!sessionBusAddress_.isEmpty() && !session.isConnected())
        QDBusConnection::disconnectFromBus(sessionName);
    return address;
}

QDBusConnection AtspiFocusProbe::accessibilityBus() const {
    QDBusConnection bus(connectionName_);
    if (bus.isConnected())
        return bus;
    QDBusConnection::disconnectFromBus(connectionName_);
    processes_.clear();
    last_ = {};
    const QString address = accessibilityBusAddress();
    if (address.isEmpty())
        return QDBusConnection(connectionName_);
    bus = QDBusConnection::connectToBus(address, connectionName_);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName_);
        return bus;
    }
    spent_.clear();
    withoutCollection_.clear();
    tracker_->listen(bus);
    return bus;
}

bool AtspiFocusProbe::isTrusted() const {
    return accessibilityBus().isConnected();
}

std::optional<AtspiFocusProbe::Found> AtspiFocusProbe::ownFocus() const {
    // One of our windows is active: whatever has the focus there is known,
    // also when it is nothing a text can go into.
    Found result;
    result.own = true;
    QObject* focus = QGuiApplication::focusObject();
    QAccessibleInterface* element = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    if (!element || !element->isValid())
        return result;
    result.role = atspiRoleOf(element->role());
    result.editable = element->state().editable;
    // A combo box without a field takes no text: it is a picker, a menu
    // button. Qt's accessible state does not tell the two apart.
    if (const auto* combo = qobject_cast<const QComboBox*>(focus); combo && !combo->isEditable())
        result.role = ATSPI_ROLE_PUSH_BUTTON_MENU;
    if (QAccessibleInterface* parent = element->parent())
        result.parentRole = atspiRoleOf(parent->role());
    return result;
}

std::optional<AtspiFocusProbe::Found> AtspiFocusProbe::lookUp() const {
    QElapsedTimer clock;
    clock.start();
    const unsigned long window = x_->focusWindow();
    last_.window = window;
    last_.when.start();
    last_.found.reset();
    const auto pid = x_->processOf(window);
    if (!pid)
        return std::nullopt;
    if (*pid == QCoreApplication::applicationPid())
        return last_.found = ownFocus();

    const QDBusConnection bus = accessibilityBus();
    if (!bus.isConnected())
        return std::nullopt;
    const Walk walk(bus, clock);
    const auto processOf = [&](const QString& service) -> std::optional<qint64> {
        if (const auto known = processes_.constFind(service); known != processes_.cend())
            return *known;
        const auto reply = walk.call(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), {service});
        if (!reply)
            return std::nullopt;
        return *processes_.insert(service, reply->arguments().constFirst().toLongLong());
    };

    // What the application announced: the newest of its elements that still
    // holds the focus. A few calls, however large the application.
    for (const QString& service : tracker_->services()) {
        const auto process = processOf(service);
        if (walk.expired())
            return std::nullopt;
        // An application that has left the bus since it spoke goes.
        if (!process)
            tracker_->forget(service);
        if (process != *pid)
            continue;
        for (const QString& path : tracker_->recent(service)) {
            const auto states = walk.states({service, path});
            if (states && hasState(*states, ATSPI_STATE_FOCUSED)) {
                if (auto found = walk.found({service, path}, *states))
                    return last_.found = found;
            }
            if (walk.expired())
                return std::nullopt;
            // It lost the focus unannounced, or is gone: a focus coming back
            // to it would be announced again.
            tracker_->apply(service, path, false);
        }
    }
    if (walk.expired())
        return std::nullopt;

    // No announcement holds: the focus was set before we listened, or the
    // application does not announce it. It is searched for.
    const auto applications = walk.children({registryService, rootPath});
    if (!applications)
        return std::nullopt;
    // Applications come and go all day: keep only those still registered.
    QSet<QString> registered;
    for (const Node& application : *applications)
        registered.insert(application.service);
    processes_.removeIf([&](const auto& entry) { return !registered.contains(entry.key()); });
    spent_.removeIf([&](const auto& entry) { return !registered.contains(entry.key()); });
    withoutCollection_.removeIf([&](const QString& service) { return !registered.contains(service); });
    tracker_->keepOnly(registered);
    for (const Node& application : *applications) {
        const auto process = processOf(application.service);
        if (!process) {
            if (walk.expired())
                return std::nullopt;
            continue;
        }
        if (*process != *pid)
            continue;
        // A search that used up the time would do so at every dictation: the
        // application's next announcement is waited for instead.
        const auto spent = spent_.constFind(application.service);
        if (spent != spent_.cend() && *spent == tracker_->generation(application.service))
            continue;
        std::optional<Found> found;
        bool unsupported = false;
        if (!withoutCollection_.contains(application.service)) {
            found = walk.matchFocused(application, unsupported);
            if (unsupported)
                withoutCollection_.insert(application.service);
        }
        if (!found && !walk.expired() && withoutCollection_.contains(application.service))
            found = walk.findFocused(application);
        if (found) {
            // Checked first next time, as if it had been announced.
            tracker_->note(found->service, found->path);
            return last_.found = found;
        }
        if (walk.expired()) {
            spent_.insert(application.service, tracker_->generation(application.service));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<FocusedElement> AtspiFocusProbe::focusedElement() const {
    const auto found = lookUp();
    if (!found)
        return std::nullopt;
    return FocusedElement{roleOf(found->role, found->editable, found->parentRole), found->editable,
                          found->own};
}

bool AtspiFocusProbe::focusIsTerminal() const {
    if (!x_ || !*x_)
        return false;
    const bool recent =
        last_.when.isValid() && last_.when.elapsed() < reuseMs && last_.window == x_->focusWindow();
    const auto found = recent ? last_.found : (isTrusted() ? lookUp() : std::nullopt);
    return found && found->role == ATSPI_ROLE_TERMINAL;
}

} // namespace sagwerk
