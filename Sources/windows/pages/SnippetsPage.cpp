/*
 * Builds the snippets page: a header with an add button, a card holding an empty state and a list
 * of SnippetRow widgets, and a SnippetEditor sheet for adding and editing. Snippets flow from
 * ConfigStore through SnippetsModel::items into rows. Edits and deletes go back through
 * SnippetEditorModel and SnippetsModel::remove, and the page rebuilds its whole list on each
 * configChanged, handing keyboard focus to the matching button of the row at the same position.
 * ClampedText and TriggerCapsule draw a row's text and trigger.
 */
#include "windows/pages/SnippetsPage.h"

#include "stores/ConfigStore.h"
#include "windows/Accessible.h"
#include "windows/theme/Components.h"
#include "windows/theme/WrappingLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace sagwerk {

namespace {

// The trigger in accent on a soft accent capsule; a long one wraps inside.
class TriggerCapsule final : public QWidget {
public:
    // The width cap keeps the capsule inside the trigger column, so a long trigger wraps in the
    // label rather than widening the row.
    explicit TriggerCapsule(const QString& trigger) {
        auto* label = new WrappingLabel(trigger, 13, QFont::DemiBold, Theme::Tone::accent);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(10, 5, 10, 5);
        box->addWidget(label);
        setMaximumWidth(SnippetRow::triggerColumn);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accentSoft());
        const qreal radius = std::min(width(), height()) / 2.0;
        painter.drawPath(Theme::roundedRect(rect(), radius));
    }
};

// Text wrapped to the width and cut after a number of lines with an ellipsis.
class ClampedText final : public QWidget {
public:
    ClampedText(const QString& text, int lines)
        : text_(text)
        , lines_(lines) {
        setFont(Theme::font(14));
        setAccessibleName(text);
        Accessible::setRole(this, QAccessible::StaticText);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // Height is the number of lines that lay gives at this width times the line spacing, rounded
    // up: three lines at 17.5 points each give 53.
    int heightForWidth(int width) const override {
        return static_cast<int>(std::ceil(lay(width).size() * QFontMetricsF(font()).lineSpacing()));
    }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
    QSize minimumSizeHint() const override { return QSize(40, QFontMetrics(font()).lineSpacing()); }

    // The lines as shown, the last one cut when the text goes on.
    QStringList lay(int width) const {
        QString text = text_;
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList shown;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // Clamped to at least 1, so a zero or negative widget width never reaches the layout.
            line.setLineWidth(std::max(1, width));
            // With lines_ at 3, this runs on the third line. It takes all remaining text from
            // there and keeps only the part up to the next break. It adds an ellipsis when another
            // line would follow or a break remains, then elides the result to the width.
            if (shown.size() == lines_ - 1) {
                // The last line allowed takes the rest, cut to fit.
                QString rest = text.mid(line.textStart());
                const bool more = layout.createLine().isValid() || rest.contains(QChar::LineSeparator);
                rest = rest.section(QChar::LineSeparator, 0, 0);
                const QFontMetrics metrics(font());
                if (more && !rest.endsWith(QChar(0x2026)))
                    rest = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
                else
                    rest = metrics.elidedText(rest, Qt::ElideRight, width);
                shown.append(rest);
                break;
            }
            // A separator ends a line in the layout, so it is stripped from the text that is
            // shown.
            shown.append(text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
        }
        layout.endLayout();
        // Empty text still yields one blank line, so the widget keeps one line of height.
        if (shown.isEmpty())
            shown.append(QString());
        return shown;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Theme::text());
        const qreal spacing = QFontMetricsF(font()).lineSpacing();
        qreal y = 0;
        for (const QString& line : lay(width())) {
            painter.drawText(QRectF(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += spacing;
        }
    }

private:
    QString text_;
    int lines_;
};

} // namespace

// --- SnippetRow ------------------------------------------------------------

SnippetRow::SnippetRow(const SnippetItem& item, QWidget* parent)
    : EditableRow(parent)
    , item_(item)
    , text_(new ClampedText(item.text, maximumLines)) {
    setAccessibleName(item.trigger);
    setSubject(item.trigger);

    // The fixed-width column puts every row's text at the same x, whatever the trigger's length.
    auto* column = new QWidget;
    column->setFixedWidth(triggerColumn);
    auto* columnBox = new QVBoxLayout(column);
    columnBox->setContentsMargins(0, 0, 0, 0);
    columnBox->addWidget(new TriggerCapsule(item.trigger), 0, Qt::AlignLeft | Qt::AlignTop);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    row->addWidget(column, 0, Qt::AlignTop);
    // Only the text stretches, so it takes the width left between the column and the buttons.
    row->addWidget(text_, 1, Qt::AlignTop);
    row->addWidget(buttons(), 0, Qt::AlignTop);

    // Both signals carry the row's own copy of the item, so the receiver gets the snippet the row
    // was built from.
    connect(editButton(), &QPushButton::clicked, this, [this] { emit editRequested(item_); });
    connect(deleteButton(), &QPushButton::clicked, this, [this] { emit deleteRequested(item_); });
}

QString SnippetRow::shownText() const {
    // The text is laid out at the widget's current width, so the result changes as the row is
    // resized.
    return static_cast<ClampedText*>(text_)->lay(text_->width()).join(QLatin1Char('\n'));
}

// --- SnippetEditor ---------------------------------------------------------

SnippetEditor::SnippetEditor(ConfigStore& store, const SnippetEditorModel::Target& target, QWidget* parent)
    : EditorSheet(SnippetEditorModel(target).title(), SnippetEditorModel(target).saveLabel(), 460, parent)
    , store_(store)
    , model_(target)
    , trigger_(field(new QLineEdit))
    , text_(new QPlainTextEdit) {
    QVBoxLayout* stack = this->stack();

    trigger_->setPlaceholderText(QStringLiteral("Auslöser (gesprochen), z. B. „meine Mail“"));
    trigger_->setAccessibleName(QStringLiteral("Auslöser"));
    trigger_->setText(model_.trigger);
    stack->addWidget(trigger_);

    auto* frame = new FieldFrame;
    frame->setFixedHeight(140);
    auto* frameBox = new QVBoxLayout(frame);
    frameBox->setContentsMargins(8, 8, 8, 8);
    textArea(text_, QStringLiteral("Text"))->setPlainText(model_.text);
    frameBox->addWidget(text_);
    stack->addWidget(frame);
    addButtons();

    // Both fields feed sync. The first call sets the save button for the starting values, for
    // example disabled for a new, empty snippet.
    connect(trigger_, &QLineEdit::textChanged, this, &SnippetEditor::sync);
    connect(text_, &QPlainTextEdit::textChanged, this, &SnippetEditor::sync);
    sync();
    trigger_->setFocus();
}

void SnippetEditor::sync() {
    model_.trigger = trigger_->text();
    model_.text = text_->toPlainText();
    saveButton()->setEnabled(model_.canSave());
}

void SnippetEditor::save() {
    // Syncs and checks again because save can be reached without a field change, such as Return in
    // the trigger field. accept runs only after the store has been updated.
    sync();
    if (!model_.canSave())
        return;
    model_.save(store_);
    accept();
}

// --- SnippetsPage ----------------------------------------------------------

SnippetsPage::SnippetsPage(ConfigStore& store, QWidget* parent)
    : PageSkeleton(18, parent)
    , store_(store)
    , add_(AccentButtonStyle::button(QStringLiteral("Neues Snippet"), Symbol("plus")))
    , card_(new Card)
    , empty_(new EmptyState(
          Symbol("text.append"), QStringLiteral("Noch keine Snippets"),
          QStringLiteral("Zum Beispiel „meine Mail“ → deine E-Mail-Adresse\noder „Grußformel“ → "
                         "dein Standard-Abschluss.")))
    , list_(nullptr) {
    stack()->addWidget(new PageHeader(
        QStringLiteral("Snippets"),
        QStringLiteral("Sag den Auslöser, und sag-werk fügt den ganzen Textbaustein ein."), add_));
    connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    // The empty state stays in the card as its first row. refresh only toggles its visibility and
    // adds the list after it.
    card_->addRow(empty_);
    stack()->addWidget(card_);
    connect(&store_, &ConfigStore::configChanged, this, &SnippetsPage::refresh);
    refresh();
}

void SnippetsPage::addAboveContent(QWidget* widget) {
    // Inserted right before the card, so the widget sits between the header and the list.
    stack()->insertWidget(stack()->indexOf(card_), widget);
}

std::vector<SnippetRow*> SnippetsPage::rows() const {
    std::vector<SnippetRow*> found;
    if (!list_)
        return found;
    // Only SnippetRow items are taken and the dividers between them are skipped, so index i is the
    // i-th snippet.
    for (int i = 0; i < list_->layout()->count(); ++i)
        if (auto* row = qobject_cast<SnippetRow*>(list_->layout()->itemAt(i)->widget()))
            found.push_back(row);
    return found;
}

void SnippetsPage::refresh() {
    const std::vector<SnippetItem> items = SnippetsModel::items(store_.config());
    // The keyboard stays in the list: a row's button hands the focus to the
    // same button of the row that takes its place (the one before it at the
    // end). Until then the page holds it, unheard by a reader: hiding the
    // old list would hand it to the next control of the window.
    std::optional<std::size_t> focusAt;
    bool onDelete = false;
    std::optional<Accessible::QuietFocus> quiet;
    // Records which row held focus and whether it was the delete button, then parks focus on the
    // page under a QuietFocus.
    if (QWidget* focus = QApplication::focusWidget(); list_ && focus && list_->isAncestorOf(focus)) {
        const std::vector<SnippetRow*> old = rows();
        for (std::size_t i = 0; i < old.size(); ++i)
            if (old[i]->isAncestorOf(focus)) {
                focusAt = i;
                onDelete = focus == old[i]->deleteButton();
            }
        quiet.emplace();
        setFocus(Qt::OtherFocusReason);
    }
    if (list_) {
        list_->hide();
        // deleteLater defers destruction, so a button of the old list that is still handling its
        // click is not destroyed under it.
        list_->deleteLater();
        list_ = nullptr;
    }
    empty_->setVisible(items.empty());
    // The quiet focus ends before the new focus is set, so the restored focus can be announced.
    quiet.reset();
    if (items.empty()) {
        if (focusAt)
            add_->setFocus(Qt::OtherFocusReason);
        return;
    }
    list_ = new QWidget;
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            rows->addWidget(new Divider);
        auto* row = new SnippetRow(items[i]);
        connect(row, &SnippetRow::editRequested, this, [this](const SnippetItem& item) { openEditor(item); });
        connect(row, &SnippetRow::deleteRequested, this,
                [this](const SnippetItem& item) { SnippetsModel::remove(store_, item); });
        rows->addWidget(row);
    }
    card_->addRow(list_);
    list_->show();
    if (focusAt) {
        const std::vector<SnippetRow*> now = this->rows();
        // Clamping keeps the position: deleting the last of four rows (index 3) leaves three, and
        // focus goes to index 2, on the same kind of button.
        SnippetRow* row = now[std::min(*focusAt, now.size() - 1)];
        (onDelete ? row->deleteButton() : row->editButton())->setFocus(Qt::OtherFocusReason);
    }
}

SnippetEditor* SnippetsPage::openEditor(const SnippetEditorModel::Target& target) {
    // Only one editor at a time: while one is open it is returned and the new target is ignored.
    // editor_ is a QPointer, so it turns null once the closed sheet deletes itself.
    if (editor_)
        return editor_;
    editor_ = new SnippetEditor(store_, target, window());
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
    return editor_;
}

} // namespace sagwerk
