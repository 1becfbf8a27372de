#include "windows/HistoryRow.h"

#include "engine/Controller.h"
#include "engine/Inserter.h"
#include "stores/HistoryStore.h"
#include "stores/Toast.h"
#include "windows/AudioPlayer.h"
#include "windows/HistoryPage.h"
#include "windows/theme/AccentButtonStyle.h"
#include "windows/theme/Card.h"
#include "windows/theme/IconButton.h"
#include "windows/theme/SymbolLabel.h"
#include "windows/theme/SymbolView.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace sagwerk {

namespace {
constexpr int paddingX = 16;
constexpr int paddingY = 14;
constexpr int timeWidth = 48;
constexpr int columnSpacing = 16;

void retire(QWidget* widget) {
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// What a row's buttons name on the bus: the entry's text (or its error),
// cut short like a long line.
QString spokenSubject(const QAbstractButton& row) {
    return QFontMetrics(row.font()).elidedText(row.text().simplified(), Qt::ElideRight, 320);
}

void retry(const QUuid& id) {
    if (Controller* controller = Controller::instance())
        controller->retry(id);
}
} // namespace

HistoryRow::HistoryRow(HistoryStore& store, const HistoryEntry& entry, QWidget* parent)
    : QAbstractButton(parent)
    , store_(store)
    , entry_(entry) {
    setObjectName(QStringLiteral("historyRow"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_Hover);

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(paddingX, paddingY, paddingX, paddingY);
    row_->setSpacing(columnSpacing);
    auto* time = new ThemeLabel(HistoryPage::timeText(entry.date), 12, QFont::Medium, Theme::Tone::secondary);
    time->setFont(Theme::monospaced(12, QFont::Medium));
    time->setFixedWidth(timeWidth);
    time->setContentsMargins(0, 2, 0, 0);
    time->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row_->addWidget(time, 0, Qt::AlignTop);

    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!entry_.error)
            copy();
    });
    refresh();
}

void HistoryRow::setEntry(const HistoryEntry& entry) {
    entry_ = entry;
    refresh();
}

void HistoryRow::refresh() {
    const auto recording = store_.audioURL(entry_);
    hasRecording_ = recording.has_value();
    const auto facts = HistoryPage::facts(entry_, recording.has_value());
    const bool busy = store_.busy().count(entry_.id) != 0;
    const bool failed = facts.failed;
    setText(failed ? *entry_.error : entry_.text);
    setAccessibleName(text());
    setAccessibleDescription(HistoryPage::spokenTime(entry_.date, QDate::currentDate()));

    // A button that had the focus goes: the row takes it first, so the focus
    // does not wander off to another widget (and the page scroll after it).
    const QWidget* focus = QApplication::focusWidget();
    if ((content_ && content_->isAncestorOf(focus)) || (toolbar_ && toolbar_->isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);
    // Deleted later: the click that led here may come from one of its buttons.
    retire(content_);
    content_ = new QWidget(this);
    retry_ = nullptr;
    text_ = nullptr;
    raw_ = nullptr;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (failed) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        auto* error = new SymbolLabel(Symbol("exclamationmark.triangle.fill"), *entry_.error, 13,
                                      QFont::Medium, ThemeColor::orange(), ThemeColor::orange());
        error->label()->setWordWrap(true);
        // As wide as its text (wrapping only when the row is too narrow), so
        // the button follows the error directly.
        error->setMaximumWidth(error->symbolView()->sizeHint().width() + SymbolLabel::spacing +
                               error->label()->fontMetrics().horizontalAdvance(*entry_.error) + 1);
        line->addWidget(error, 1);
        if (recording) {
            retry_ = AccentButtonStyle::button(HistoryPage::retryTitle(busy));
            retry_->setEnabled(!busy);
            // Named after its entry on the bus, as the row's other buttons are.
            retry_->setAccessibleName(retry_->text() + QStringLiteral(": ") + spokenSubject(*this));
            connect(retry_, &QPushButton::clicked, this, [id = entry_.id] { retry(id); });
            line->addWidget(retry_);
        }
        line->addStretch(0);
        column->addLayout(line);
    } else {
        text_ = new ThemeLabel(entry_.text, 14);
        text_->setObjectName(QStringLiteral("historyText"));
        text_->setWordWrap(true);
        text_->setTextFormat(Qt::PlainText);
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text_->installEventFilter(this);
        // An empty text still takes its line, like any other entry's. (Qt
        // does not count a label made empty as text: it would not size
        // itself to the width, and the row would be laid out 0 high.)
        text_->setMinimumHeight(
            text_->fontMetrics()
                .boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, QStringLiteral("X"))
                .height());
        QSizePolicy wrapping = text_->sizePolicy();
        wrapping.setHeightForWidth(true);
        text_->setSizePolicy(wrapping);
        column->addWidget(text_);
    }
    if (showRaw_ && entry_.raw && !entry_.raw->isEmpty()) {
        raw_ = new ThemeLabel(*entry_.raw, 13, QFont::Normal, Theme::Tone::secondary);
        raw_->setObjectName(QStringLiteral("historyRaw"));
        QFont italic = raw_->font();
        italic.setItalic(true);
        raw_->setFont(italic);
        raw_->setWordWrap(true);
        raw_->setTextFormat(Qt::PlainText);
        raw_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        raw_->installEventFilter(this);
        column->addWidget(raw_);
    }
    if (!failed && busy)
        column->addWidget(
            new ThemeLabel(QStringLiteral("Wird neu erkannt …"), 12, QFont::Normal, Theme::Tone::accent));
    // The toolbar's room stays free also while it is hidden.
    reserved_ = HistoryPage::reservedWidth(facts);
    content_->setContentsMargins(0, 0, reserved_, 0);
    row_->addWidget(content_, 1);

    retire(toolbar_);
    tools_.clear();
    toolbar_ = new QWidget(this);
    toolbar_->setObjectName(QStringLiteral("historyToolbar"));
    auto* tools = new QHBoxLayout(toolbar_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(2);
    const QString subject = spokenSubject(*this);
    for (const auto& tool : HistoryPage::toolbar(facts, showRaw_)) {
        auto* button = new IconButton(*Symbol::named(tool.symbol), tool.tooltip, Theme::Tone::secondary);
        // On the bus it says which entry it acts on; the tooltip stays short.
        button->setAccessibleName(tool.tooltip + QStringLiteral(": ") + subject);
        button->setProperty("tool", static_cast<int>(tool.tool));
        // Shown under the row, the text before smoothing is heard on the toggle that showed it.
        if (tool.tool == HistoryPage::Tool::raw && raw_)
            button->setAccessibleDescription(raw_->text());
        button->installEventFilter(this);
        tools->addWidget(button);
        tools_.push_back(button);
        switch (tool.tool) {
        case HistoryPage::Tool::play:
            connect(button, &QPushButton::clicked, this, &HistoryRow::play);
            break;
        case HistoryPage::Tool::recognizeAgain:
            connect(button, &QPushButton::clicked, this, [id = entry_.id] { retry(id); });
            break;
        case HistoryPage::Tool::raw:
            connect(button, &QPushButton::clicked, this, [this] {
                showRaw_ = !showRaw_;
                refresh();
                // The toggle is rebuilt; give it the focus back.
                for (IconButton* b : tools_)
                    if (b->property("tool").toInt() == static_cast<int>(HistoryPage::Tool::raw))
                        b->setFocus();
            });
            break;
        case HistoryPage::Tool::copy:
            connect(button, &QPushButton::clicked, this, &HistoryRow::copy);
            break;
        case HistoryPage::Tool::remove:
            connect(button, &QPushButton::clicked, this, [this, id = entry_.id] { store_.remove(id); });
            break;
        }
    }
    toolbar_->adjustSize();
    toolbar_->show();
    content_->show();
    updateToolbar();
    placeToolbar();
    updateGeometry();
}

bool HistoryRow::toolbarShown() const {
    if (hovering_)
        return true;
    // Reached with the keyboard, a tool keeps the toolbar in sight; a tool
    // that took the focus from a click does not.
    const QWidget* focus = QApplication::focusWidget();
    return keyboardInToolbar_ && focus && toolbar_ && toolbar_->isAncestorOf(focus);
}

bool HistoryRow::recordingChanged() const {
    return store_.audioURL(entry_).has_value() != hasRecording_;
}

void HistoryRow::followRecording() {
    if (recordingChanged())
        refresh();
}

void HistoryRow::updateToolbar() {
    // Painted transparent rather than hidden, so Tab still reaches the buttons.
    const qreal opacity = toolbarShown() ? 1.0 : 0.0;
    for (IconButton* button : tools_)
        button->setOpacity(opacity);
}

void HistoryRow::placeToolbar() {
    toolbar_->move(width() - paddingX - toolbar_->width(), paddingY - 4);
    toolbar_->raise();
}

void HistoryRow::copy() {
    Inserter::putPlainText(entry_.text);
    Toast::shared().show(QStringLiteral("In die Zwischenablage kopiert"), false);
}

void HistoryRow::play() {
    AudioPlayer::play(store_.audioURL(entry_));
    followRecording();
}

QSize HistoryRow::sizeHint() const {
    return row_->sizeHint();
}

QSize HistoryRow::minimumSizeHint() const {
    return row_->minimumSize();
}

int HistoryRow::heightForWidth(int width) const {
    return row_->heightForWidth(width);
}

void HistoryRow::paintEvent(QPaintEvent*) {
    // Not rebuilt in the middle of painting: on the next turn of the loop.
    if (!recheckQueued_ && recordingChanged()) {
        recheckQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                recheckQueued_ = false;
                followRecording();
            },
            Qt::QueuedConnection);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The first and last rows keep the card's rounded corners.
    painter.setClipPath(Card::shapeAround(this));
    if (hovering_)
        painter.fillRect(rect(), Theme::hover());
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(Theme::accent(), 1.5));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void HistoryRow::enterEvent(QEnterEvent* event) {
    followRecording();
    hovering_ = true;
    updateToolbar();
    update();
    QAbstractButton::enterEvent(event);
}

void HistoryRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    updateToolbar();
    update();
    QAbstractButton::leaveEvent(event);
}

void HistoryRow::showEvent(QShowEvent* event) {
    followRecording();
    QAbstractButton::showEvent(event);
}

void HistoryRow::focusInEvent(QFocusEvent* event) {
    // Before Tab moves on into the toolbar.
    followRecording();
    QAbstractButton::focusInEvent(event);
}

void HistoryRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeToolbar();
}

bool HistoryRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (event->type() == QEvent::FocusIn) {
            // A tool reached straight away (Shift+Tab from below) asks too; if
            // its button goes, the focus falls back to the row.
            if (recordingChanged())
                QMetaObject::invokeMethod(this, &HistoryRow::followRecording, Qt::QueuedConnection);
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                keyboardInToolbar_ = true;
                break;
            case Qt::MouseFocusReason:
                keyboardInToolbar_ = false;
                break;
            default: // handed on inside the row: it came the way the last one did
                break;
            }
        }
        updateToolbar();
    } else if ((watched == text_ || watched == raw_) && event->type() == QEvent::MouseButtonRelease) {
        // A click on the text copies like a click beside it; a drag selects.
        auto* label = static_cast<QLabel*>(watched);
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !label->hasSelectedText())
            click();
    }
    return QAbstractButton::eventFilter(watched, event);
}

} // namespace sagwerk
