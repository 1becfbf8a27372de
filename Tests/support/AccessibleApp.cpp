/*
 * Finds a process's application on the AT-SPI desktop and searches its showing elements to read
 * editable text, move the keyboard focus and report the focused role. find() has to run first: it
 * drops any earlier reference and stores a new one in the Tree, and every query returns nothing
 * while none is stored. Each query clears the application's cache, then walks depth first from the
 * application, at most 12 levels down; the first match wins and a Ref releases it when the query
 * ends.
 */
#include "support/AccessibleApp.h"

// No Qt here: its "signals" keyword clashes with GLib's headers.
#include <atspi/atspi.h>

#include <functional>

namespace sagwerk::test {

namespace {

// Owns one GObject reference.
struct Ref {
    // Null after a failed lookup, in which case the destructor releases nothing.
    AtspiAccessible* object = nullptr;
    explicit Ref(AtspiAccessible* o = nullptr)
        : object(o) {}
    ~Ref() {
        if (object)
            g_object_unref(object);
    }
    // Not copyable, so the one reference it holds is released by one destructor only.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

// An empty result when AT-SPI gives no role name, so a comparison with any real role name fails.
std::string roleName(AtspiAccessible* element) {
    gchar* name = atspi_accessible_get_role_name(element, nullptr);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

// A missing state set counts as not having the state.
bool hasState(AtspiAccessible* element, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(element);
    const bool result = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return result;
}

// Depth first through the showing elements; `visit` returns true to stop.
// The result is a new reference to the element it stopped at.
AtspiAccessible* search(AtspiAccessible* element, const std::function<bool(AtspiAccessible*)>& visit,
                        int depth) {
    // The element itself is tested before its children, so a search started at the application can
    // match the application.
    if (visit(element))
        return static_cast<AtspiAccessible*>(g_object_ref(element));
    // `depth` counts the levels still allowed below this element; 0 stops the descent here.
    if (depth == 0)
        return nullptr;
    const gint count = atspi_accessible_get_child_count(element, nullptr);
    for (gint i = 0; i < count; ++i) {
        Ref child(atspi_accessible_get_child_at_index(element, i, nullptr));
        // A child that is not showing is skipped together with its whole subtree, even where its
        // own children report showing.
        if (!child.object || !hasState(child.object, ATSPI_STATE_SHOWING))
            continue;
        // The found element carries its own reference, so releasing `child` at the end of the
        // iteration leaves the result valid.
        if (AtspiAccessible* found = search(child.object, visit, depth - 1))
            return found;
    }
    return nullptr;
}

} // namespace

struct AccessibleApp::Tree {
    AtspiAccessible* application = nullptr;

    ~Tree() { reset(); }
    void reset() {
        if (application)
            g_object_unref(application);
        application = nullptr;
    }
    AtspiAccessible* find(const std::function<bool(AtspiAccessible*)>& visit) const {
        if (!application)
            return nullptr;
        // Every look is fresh: the target changes between two looks.
        atspi_accessible_clear_cache(application);
        return search(application, visit, 12);
    }
};

AccessibleApp::AccessibleApp(long pid)
    : pid_(pid)
    , tree_(new Tree) {
    // Prepares the AT-SPI library before any other call on it; the application itself is only
    // looked up by find().
    atspi_init();
}

AccessibleApp::~AccessibleApp() {
    delete tree_;
}

bool AccessibleApp::find() {
    // Cleared first, so a failed lookup leaves no reference to an earlier application.
    tree_->reset();
    Ref desktop(atspi_get_desktop(0));
    if (!desktop.object)
        return false;
    // Cleared so that applications registered since the last look are listed.
    atspi_accessible_clear_cache(desktop.object);
    const gint count = atspi_accessible_get_child_count(desktop.object, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop.object, i, nullptr);
        if (!application)
            continue;
        // The matching application's reference passes to the Tree, which releases it in reset();
        // every other child is released right away.
        if (static_cast<long>(atspi_accessible_get_process_id(application, nullptr)) == pid_) {
            tree_->application = application;
            return true;
        }
        g_object_unref(application);
    }
    return false;
}

std::optional<std::string> AccessibleApp::editableText() {
    Ref field(tree_->find(
        [](AtspiAccessible* e) { return roleName(e) == "text" && hasState(e, ATSPI_STATE_EDITABLE); }));
    if (!field.object)
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(field.object);
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    gchar* content = atspi_text_get_text(text, 0, -1, &error);
    g_object_unref(text);
    // A failed read gives none rather than an empty string, so a caller can tell it from an empty
    // field.
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    std::string result = content ? content : "";
    g_free(content);
    return result;
}

bool AccessibleApp::focus(const std::string& role) {
    Ref element(tree_->find([&](AtspiAccessible* e) { return roleName(e) == role; }));
    if (!element.object)
        return false;
    AtspiComponent* component = atspi_accessible_get_component_iface(element.object);
    if (!component)
        return false;
    // The result is the grab request's own answer; its error detail is not asked for.
    const gboolean done = atspi_component_grab_focus(component, nullptr);
    g_object_unref(component);
    return done;
}

std::optional<std::string> AccessibleApp::focusedRole() {
    // The first element in depth-first order that reports the focused state.
    Ref element(tree_->find([](AtspiAccessible* e) { return hasState(e, ATSPI_STATE_FOCUSED); }));
    if (!element.object)
        return std::nullopt;
    return roleName(element.object);
}

} // namespace sagwerk::test
