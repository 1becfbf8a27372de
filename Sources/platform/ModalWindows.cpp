/*
 * Decides whether a visible modal top-level window keeps input from a given window, by walking
 * each window's parent and transient-parent chains.
 */
#include "platform/ModalWindows.h"

#include <QGuiApplication>
#include <QWindow>

namespace sagwerk {

namespace {

// The real parent comes first, then the transient parent, so a chain passes from a dialog to the
// window it was opened from.
QWindow* parentOf(const QWindow* window) {
    return window->parent() ? window->parent() : window->transientParent();
}

bool blocks(const QWindow* modal, const QWindow* window) {
    // The modal window itself and its descendants, transients included, are never held by it.
    if (modal == window || modal->isAncestorOf(window, QWindow::IncludeTransients))
        return false;
    if (modal->modality() == Qt::ApplicationModal)
        return true;
    // Window-modal: the window it was opened from and that one's parents.
    for (const QWindow* w = window; w; w = parentOf(w))
        for (const QWindow* m = modal; m; m = parentOf(m))
            if (m == w)
                return true;
    return false;
}

} // namespace

bool blockedByModal(const QWindow* window) {
    if (!window || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
        return false;
    // Only visible windows whose modality is not NonModal are tested.
    for (const QWindow* modal : QGuiApplication::topLevelWindows())
        if (modal->isVisible() && modal->modality() != Qt::NonModal && blocks(modal, window))
            return true;
    return false;
}

} // namespace sagwerk
