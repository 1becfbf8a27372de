/*
 * Inspects and drives a running program over the AT-SPI accessibility bus for tests, and finds its
 * tray icon through X11. Each AccessibilityBus query walks the accessible tree of the application
 * whose process id matches, depth first, through walkApplication and walkDepth; a visitor ends the
 * walk by returning true. withObject and find narrow this to the first showing object with a given
 * role and name. Results are copied into plain Node, Element or QString values, so no libatspi
 * object outlives a call. BusEvents registers a listener that appends the names of event sources
 * to a list, which heard polls.
 */
#include "support/AccessibilityBus.h"

#include "support/Eventually.h"

#include <QTest>

#include <atspi/atspi.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

namespace sagwerk::test {

namespace {

// Takes ownership of a string allocated by libatspi: it is freed after the UTF-8 conversion, and
// null becomes an empty QString, so comparisons never see a null.
QString takeString(gchar* text) {
    QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

// A failed state-set lookup counts as not showing; the set is unreffed once it has been read.
bool isShowing(AtspiAccessible* object) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool result = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states)
        g_object_unref(states);
    return result;
}

// Runs `visit` over the showing objects of the application of `pid`.
bool walkApplication(qint64 pid, const std::function<bool(AtspiAccessible*, int)>& visit);

// Both strings must match exactly; role is compared as libatspi's role-name text, not as an enum
// value.
bool matches(AtspiAccessible* object, const QString& role, const QString& name) {
    return takeString(atspi_accessible_get_role_name(object, nullptr)) == role &&
           takeString(atspi_accessible_get_name(object, nullptr)) == name;
}

// Runs `read` on the first showing object of `pid` with this role and name.
bool withObject(qint64 pid, const QString& role, const QString& name,
                const std::function<void(AtspiAccessible*)>& read) {
    // The visitor returns true only after a match has run read, which ends the walk, so read runs
    // at most once.
    return walkApplication(pid, [&](AtspiAccessible* object, int) {
        if (!matches(object, role, name))
            return false;
        read(object);
        return true;
    });
}

// With act false, finding a match is enough. With act true, the first match runs action index 0; a
// match with no action interface, or a failed action, makes the visitor return false, so the walk
// goes on to later matches.
bool find(qint64 pid, const QString& role, const QString& name, bool act) {
    return walkApplication(pid, [&](AtspiAccessible* object, int) {
        if (!matches(object, role, name))
            return false;
        if (!act)
            return true;
        AtspiAction* action = atspi_accessible_get_action_iface(object);
        if (!action)
            return false;
        GError* error = nullptr;
        const bool ok = atspi_action_do_action(action, 0, &error);
        if (error)
            g_error_free(error);
        g_object_unref(action);
        return ok;
    });
}

// Pre-order walk: visit sees an object before its children, and a true from any visit ends the
// whole walk with true. Depth beyond 40 and children past index 500 are cut off to bound the walk.
bool walkDepth(AtspiAccessible* object, int depth, const std::function<bool(AtspiAccessible*, int)>& visit) {
    if (depth > 40)
        return false;
    if (visit(object, depth))
        return true;
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count && i < 500; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child)
            continue;
        // Qt's top-level windows do not always say SHOWING; below them it holds.
        const bool found = (depth == 0 || isShowing(child)) && walkDepth(child, depth + 1, visit);
        g_object_unref(child);
        if (found)
            return true;
    }
    return false;
}

// Walks only applications whose process id equals pid, and stops after the first walk that returns
// true. Returns false when the desktop is missing, no application matches, or the visitor never
// accepts.
bool walkApplication(qint64 pid, const std::function<bool(AtspiAccessible*, int)>& visit) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return false;
    bool done = false;
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < apps && !done; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(pid)) {
            // Windows come and go: ask the program, not libatspi's cache.
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            atspi_accessible_clear_cache(app);
            done = walkDepth(app, 0, visit);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return done;
}

// Passing True to XInternAtom only looks up an existing atom, so None means no client has set
// _NET_WM_PID at all. One 32-bit CARDINAL item is requested, and Xlib hands format-32 data back as
// longs, hence the unsigned long read.
std::optional<qint64> windowPid(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<qint64> pid;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data && items == 1 && format == 32)
        pid = static_cast<qint64>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// A viewable window of `pid` no larger than a tray slot.
Window findIcon(Display* display, Window window, qint64 pid, int depth) {
    // Checks each window before its children. The first window that is viewable, at most 64 by 64
    // pixels, and has a _NET_WM_PID equal to pid wins; 0 means no such window within 8 levels
    // below the start.
    if (depth > 8)
        return 0;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        attributes.width <= 64 && attributes.height <= 64 && windowPid(display, window) == pid)
        return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // If the tree query fails, this subtree is abandoned with 0.
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = findIcon(display, children[i], pid, depth + 1);
    if (children)
        XFree(children);
    return found;
}

// Maps each state to its GEnum nick, such as "focused" or "selected", which are the strings
// focused() and firstSelected look for.
QStringList stateNames(AtspiAccessible* object) {
    QStringList names;
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states)
        return names;
    GArray* list = atspi_state_set_get_states(states);
    // The class reference is held only for the loop; g_enum_get_value gives null for values
    // outside the enum, and those are skipped.
    auto* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    for (guint i = 0; list && i < list->len; ++i)
        if (const GEnumValue* value = g_enum_get_value(type, g_array_index(list, AtspiStateType, i)))
            names << QString::fromUtf8(value->value_nick);
    g_type_class_unref(type);
    if (list)
        g_array_free(list, TRUE);
    g_object_unref(states);
    return names;
}

// Lists action names in index order, so a name's position is the index that atspi_action_do_action
// expects; empty when there is no action interface.
QStringList actionNames(AtspiAccessible* object) {
    QStringList names;
    AtspiAction* action = atspi_accessible_get_action_iface(object);
    if (!action)
        return names;
    const gint count = atspi_action_get_n_actions(action, nullptr);
    for (gint i = 0; i < count; ++i)
        names << takeString(atspi_action_get_action_name(action, i, nullptr));
    g_object_unref(action);
    return names;
}

// Collects the names of all targets of every LABELLED_BY relation, in relation order; each target
// and relation is unreffed and the array freed.
QStringList labellers(AtspiAccessible* object) {
    QStringList names;
    GArray* relations = atspi_accessible_get_relation_set(object, nullptr);
    for (guint i = 0; relations && i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY)
            for (gint t = 0; t < atspi_relation_get_n_targets(relation); ++t)
                if (AtspiAccessible* target = atspi_relation_get_target(relation, t)) {
                    names << takeString(atspi_accessible_get_name(target, nullptr));
                    g_object_unref(target);
                }
        g_object_unref(relation);
    }
    if (relations)
        g_array_free(relations, TRUE);
    return names;
}

// Fields are filled in Node's order: role, name, states, actions, labellers, parent role,
// description. The parent role stays empty for an object without a parent.
AccessibilityBus::Node read(AtspiAccessible* object) {
    QString parentRole;
    if (AtspiAccessible* parent = atspi_accessible_get_parent(object, nullptr)) {
        parentRole = takeString(atspi_accessible_get_role_name(parent, nullptr));
        g_object_unref(parent);
    }
    return {takeString(atspi_accessible_get_role_name(object, nullptr)),
            takeString(atspi_accessible_get_name(object, nullptr)),
            stateNames(object),
            actionNames(object),
            labellers(object),
            parentRole,
            takeString(atspi_accessible_get_description(object, nullptr))};
}

} // namespace

// The visitor always returns false, so the whole showing tree is listed, within the walk's limits;
// depth 0 is the application itself and is left out.
std::vector<AccessibilityBus::Node> AccessibilityBus::nodes(qint64 pid) {
    std::vector<Node> result;
    if (connected_)
        walkApplication(pid, [&](AtspiAccessible* object, int depth) {
            if (depth > 0)
                result.push_back(read(object));
            return false;
        });
    return result;
}

std::optional<AccessibilityBus::Node> AccessibilityBus::node(qint64 pid, const QString& role,
                                                             const QString& name) {
    std::optional<Node> result;
    if (connected_)
        withObject(pid, role, name, [&](AtspiAccessible* object) { result = read(object); });
    return result;
}

// Objects at depths 0 and 1, the application and its top-level windows, are never reported; the
// first deeper object whose states include "focused" is.
std::optional<AccessibilityBus::Node> AccessibilityBus::focused(qint64 pid) {
    std::optional<Node> result;
    if (connected_)
        walkApplication(pid, [&](AtspiAccessible* object, int depth) {
            if (depth < 2 || !stateNames(object).contains(QStringLiteral("focused")))
                return false;
            result = read(object);
            return true;
        });
    return result;
}

// Unlike press, which always runs action 0, this runs the first action whose name equals
// actionName exactly. Only the first matching object is tried, because withObject stops there even
// when that object lacks the action.
bool AccessibilityBus::act(qint64 pid, const QString& role, const QString& name, const QString& actionName) {
    bool done = false;
    if (connected_)
        withObject(pid, role, name, [&](AtspiAccessible* object) {
            AtspiAction* action = atspi_accessible_get_action_iface(object);
            if (!action)
                return;
            const gint count = atspi_action_get_n_actions(action, nullptr);
            for (gint i = 0; i < count && !done; ++i)
                if (takeString(atspi_action_get_action_name(action, i, nullptr)) == actionName)
                    done = atspi_action_do_action(action, i, nullptr);
            g_object_unref(action);
        });
    return done;
}

// Shared with the libatspi callback: heard points at the owning BusEvents' heard_ list, and event
// is kept so the destructor can deregister the same event string.
struct BusEvents::Listener {
    AtspiEventListener* listener = nullptr;
    std::string event;
    QStringList roles;
    QStringList* heard = nullptr;
};

namespace {

// Records only events that have a source and a detail1 of 1. An empty roles list accepts every
// role. The callback frees the event itself.
void onEvent(AtspiEvent* event, void* data) {
    auto* listener = static_cast<BusEvents::Listener*>(data);
    if (event->source && event->detail1 == 1) {
        const QString role = takeString(atspi_accessible_get_role_name(event->source, nullptr));
        if (listener->roles.isEmpty() || listener->roles.contains(role))
            listener->heard->append(takeString(atspi_accessible_get_name(event->source, nullptr)));
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

} // namespace

// listener_ is heap-held so its address, handed to libatspi as callback data, stays fixed for the
// object's lifetime.
BusEvents::BusEvents(const char* event, QStringList roles)
    : listener_(std::make_unique<Listener>()) {
    atspi_init();
    listener_->event = event;
    listener_->roles = std::move(roles);
    listener_->heard = &heard_;
    // A null destroy notify means libatspi never frees the Listener; the unique_ptr owns it.
    listener_->listener = atspi_event_listener_new(onEvent, listener_.get(), nullptr);
    atspi_event_listener_register(listener_->listener, event, nullptr);
    // The programs learn of a new listener over the bus before they send to it.
    QTest::qWait(300);
}

// Deregisters before unreffing, so no further events reach the Listener while it is being
// destroyed.
BusEvents::~BusEvents() {
    atspi_event_listener_deregister(listener_->listener, listener_->event.c_str(), nullptr);
    g_object_unref(listener_->listener);
}

// Polls through eventually for up to limitMs, succeeding when any recorded name contains text as a
// substring, not only when it equals it.
bool BusEvents::heard(const QString& text, int limitMs) {
    return eventually(
        [&] {
            for (const QString& message : heard_)
                if (message.contains(text))
                    return true;
            return false;
        },
        limitMs);
}

// connected_ is false only when atspi_init reports a failure, which is a negative return; every
// query then returns empty or false without touching the bus.
AccessibilityBus::AccessibilityBus() {
    // Returns 1 when it was initialised already.
    connected_ = atspi_init() >= 0;
}

AccessibilityBus::~AccessibilityBus() = default;

// Runs action index 0 of the first showing object with this role and name; false when not
// connected, nothing matched, or the action failed.
bool AccessibilityBus::press(qint64 pid, const QString& role, const QString& name) {
    return connected_ && find(pid, role, name, true);
}

// One line per showing object, the application root included, indented two spaces per level. For
// example, a depth-2 object with role "push button" and name "OK" gives four spaces followed by
// "push button: OK".
QString AccessibilityBus::dump(qint64 pid) {
    QString out;
    if (!connected_)
        return out;
    walkApplication(pid, [&](AtspiAccessible* object, int depth) {
        out += QString(depth * 2, QLatin1Char(' ')) +
               takeString(atspi_accessible_get_role_name(object, nullptr)) + QStringLiteral(": ") +
               takeString(atspi_accessible_get_name(object, nullptr)) + QLatin1Char('\n');
        return false;
    });
    return out;
}

// The rectangle is in screen coordinates, and enabled needs both ENABLED and SENSITIVE. The result
// stays empty when the object has no component interface or reading its extents fails.
std::optional<AccessibilityBus::Element> AccessibilityBus::element(qint64 pid, const QString& role,
                                                                   const QString& name) {
    std::optional<Element> result;
    if (!connected_)
        return result;
    withObject(pid, role, name, [&](AtspiAccessible* object) {
        AtspiComponent* component = atspi_accessible_get_component_iface(object);
        if (!component)
            return;
        GError* error = nullptr;
        AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
        if (extents && !error) {
            AtspiStateSet* states = atspi_accessible_get_state_set(object);
            const auto has = [states](AtspiStateType state) {
                return states && atspi_state_set_contains(states, state);
            };
            result =
                Element{QRect(extents->x, extents->y, extents->width, extents->height),
                        has(ATSPI_STATE_ENABLED) && has(ATSPI_STATE_SENSITIVE), has(ATSPI_STATE_FOCUSED)};
            if (states)
                g_object_unref(states);
        }
        if (error)
            g_error_free(error);
        g_free(extents);
        g_object_unref(component);
    });
    return result;
}

// Reads the whole text, from offset 0 to the character count. A missing text interface or any
// error leaves the optional empty, while null content gives an empty string.
std::optional<QString> AccessibilityBus::text(qint64 pid, const QString& role, const QString& name) {
    std::optional<QString> result;
    if (!connected_)
        return result;
    withObject(pid, role, name, [&](AtspiAccessible* object) {
        AtspiText* text = atspi_accessible_get_text_iface(object);
        if (!text)
            return;
        GError* error = nullptr;
        const gint count = atspi_text_get_character_count(text, &error);
        if (!error) {
            gchar* content = atspi_text_get_text(text, 0, count, &error);
            if (!error)
                result = QString::fromUtf8(content ? content : "");
            g_free(content);
        }
        if (error)
            g_error_free(error);
        g_object_unref(text);
    });
    return result;
}

namespace {

// Searches descendants, never the object itself, for the first one whose states include
// "selected", down to 5 levels and 500 children each; a selected child's own subtree is not
// searched. Unlike walkDepth, this does not require SHOWING.
std::optional<QString> firstSelected(AtspiAccessible* object, int depth) {
    if (depth > 4)
        return std::nullopt;
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count && i < 500; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child)
            continue;
        std::optional<QString> found;
        if (stateNames(child).contains(QStringLiteral("selected")))
            found = takeString(atspi_accessible_get_name(child, nullptr));
        else
            found = firstSelected(child, depth + 1);
        g_object_unref(child);
        if (found)
            return found;
    }
    return std::nullopt;
}

} // namespace

// An empty result means either no matching object or no selected descendant; callers cannot tell
// the two apart.
std::optional<QString> AccessibilityBus::selectedItem(qint64 pid, const QString& role, const QString& name) {
    std::optional<QString> result;
    if (connected_)
        withObject(pid, role, name, [&](AtspiAccessible* object) { result = firstSelected(object, 0); });
    return result;
}

// Replaces the whole content through the editable-text interface; any GError forces false even if
// the call itself returned true.
bool AccessibilityBus::setText(qint64 pid, const QString& role, const QString& name, const QString& text) {
    bool done = false;
    if (connected_)
        withObject(pid, role, name, [&](AtspiAccessible* object) {
            AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
            if (!editable)
                return;
            GError* error = nullptr;
            done = atspi_editable_text_set_text_contents(editable, text.toUtf8().constData(), &error);
            if (error) {
                done = false;
                g_error_free(error);
            }
            g_object_unref(editable);
        });
    return done;
}

// Only checks that a showing object with this role and name exists; nothing is activated.
bool AccessibilityBus::showing(qint64 pid, const QString& role, const QString& name) {
    return connected_ && find(pid, role, name, false);
}

// Does not depend on the accessibility bus: it opens its own connection to the default X display
// and closes it before returning. The centre is half the icon's size translated to root
// coordinates; a 24 by 24 icon at root position (100, 5) gives (112, 17).
std::optional<QPoint> trayIconCentre(qint64 pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    std::optional<QPoint> centre;
    const Window root = DefaultRootWindow(display);
    if (const Window icon = findIcon(display, root, pid, 0)) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, icon, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, icon, root, attributes.width / 2, attributes.height / 2, &x, &y,
                              &child);
        centre = QPoint(x, y);
    }
    XCloseDisplay(display);
    return centre;
}

} // namespace sagwerk::test
