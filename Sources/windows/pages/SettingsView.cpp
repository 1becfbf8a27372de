/*
 * Builds the settings page as captioned sections of rows, each row showing a title over a subtitle
 * with a control on the right. Controls write directly to UserDefaults, ConfigStore, Controller or
 * Updater, and store signals keep them current. Rows and subtitles are indexed by title and
 * buttons by their text, so setSubtitle and the lookups find them later. Permission and microphone
 * state comes from DesktopStatus, which the page watches only between a non-spontaneous show and
 * hide. watching_ keeps watch and unwatch paired, including in the destructor.
 */
#include "windows/pages/SettingsView.h"

#include "engine/Controller.h"
#include "engine/DesktopStatus.h"
#include "engine/GlobalHotkeys.h"
#include "engine/HotkeyStore.h"
#include "engine/Sounds.h"
#include "engine/Updater.h"
#include "platform/Hotkey.h"
#include "platform/PermissionProbe.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "stores/ConfigStore.h"
#include "stores/HistoryStore.h"
#include "stores/UserDefaults.h"
#include "windows/Accessible.h"
#include "windows/ConfigBrokenBanner.h"
#include "windows/FirstVisitHints.h"
#include "windows/MainWindow.h"
#include "windows/controls/AppearancePicker.h"
#include "windows/controls/HotkeyRecorder.h"
#include "windows/controls/LLMInstructionsCard.h"
#include "windows/controls/LLMModelList.h"
#include "windows/controls/PillPicker.h"
#include "windows/controls/PopupPicker.h"
#include "windows/controls/SegmentedPicker.h"
#include "windows/controls/ToggleSwitch.h"
#include "windows/controls/WhisperModelList.h"
#include "windows/pages/SettingsModel.h"
#include "windows/panels/DonglePanel.h"
#include "windows/theme/Components.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace sagwerk {

namespace {

// Gives the controls in `root` that take the keyboard `text` as their
// description; a control that tells something of its own keeps it.
void describeControls(QWidget* root, const QString& text) {
    // Remembers the text this function gave, so a later call can replace its own earlier
    // description but never one the control set itself.
    constexpr const char* givenProperty = "sagwerkRowDescription";
    // findChildren searches at every depth, and the root is added because the trailing control
    // itself is often the one that takes focus.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!(widget->focusPolicy() & Qt::TabFocus))
            continue;
        const QString own = widget->accessibleDescription();
        // Example: a control describing itself as "Aus" keeps that text, while one still holding
        // the row text given earlier gets the new text.
        if (!own.isEmpty() && own != widget->property(givenProperty).toString())
            continue;
        widget->setProperty(givenProperty, text);
        widget->setAccessibleDescription(text);
    }
}

constexpr int languageWidth = 200;
constexpr int microphoneWidth = 230;
constexpr int dockWidth = 230;

// Starts from the stored value and writes only on clicked, which setChecked does not emit, so
// setting the switch from code stores nothing.
ToggleSwitch* boundSwitch(const QString& name, const Setting<bool>& setting) {
    auto* toggle = new ToggleSwitch;
    toggle->setAccessibleName(name);
    toggle->setChecked(UserDefaults::standard().value(setting));
    const char* key = setting.key;
    QObject::connect(toggle, &QAbstractButton::clicked, toggle,
                     [key](bool on) { UserDefaults::standard().set(key, on); });
    return toggle;
}

PopupPicker* picker(const QString& name, int width) {
    auto* combo = new PopupPicker;
    combo->setAccessibleName(name);
    combo->setFixedWidth(width);
    return combo;
}

} // namespace

// Starts from the last known device list and the stored microphone uid. A missing key becomes an
// empty string, which means the system default.
SettingsView::SettingsView(QWidget* parent)
    : PageSkeleton(22, parent)
    , microphones_(DesktopStatus::shared().latest().microphones)
    , chosenMicrophone_(
          UserDefaults::standard().get<QString>(AudioDevices::microphoneKey).value_or(QString())) {
    addWidget(new PageHeader(QStringLiteral("Einstellungen"),
                             QStringLiteral("Die Spracherkennung läuft lokal auf deinem Rechner.")));
    // Marks the stack index right after the header; addAboveContent inserts banners and hints
    // there, before the first section.
    contentStart_ = stack()->count();

    addWidget(captioned(QStringLiteral("Erscheinungsbild"), {new AppearancePicker}));

    // --- Diktieren ---
    language_ = picker(QStringLiteral("Sprache"), languageWidth);
    for (const auto& language : SettingsModel::languages())
        language_->addItem(QString::fromUtf8(language.label), QString::fromLatin1(language.code));
    // Selects the configured language before the handler exists; activated fires only on user
    // choices, so this selection writes nothing back.
    fillLanguage();
    connect(language_, &QComboBox::activated, this, [this](int index) {
        const QString code = language_->itemData(index).toString();
        // The update publishes configChanged, whose handler runs fillLanguage again and re-selects
        // from the stored code.
        ConfigStore::shared().update([&](Config& config) { config.language = code; });
    });

    microphone_ = picker(QStringLiteral("Mikrofon"), microphoneWidth);
    connect(microphone_, &QComboBox::activated, this, &SettingsView::chooseMicrophone);
    // Catches up on device changes that showLatest held back while the list was open.
    connect(microphone_, &PopupPicker::popupClosed, this, &SettingsView::refreshMicrophones);

    sounds_ = boundSwitch(QStringLiteral("Töne"), Sounds::enabledSetting);
    keepAudio_ = boundSwitch(QStringLiteral("Aufnahmen im Verlauf behalten"), HistoryStore::keepAudioSetting);
    pasteLast_ = new ToggleSwitch;
    pasteLast_->setAccessibleName(QStringLiteral("Letztes Diktat einfügen"));
    // Not a boundSwitch, because a toggle must also re-register the global hotkey and update the
    // row's subtitle.
    pasteLast_->setChecked(Controller::pasteLastEnabled());
    connect(pasteLast_, &QAbstractButton::clicked, this, &SettingsView::setPasteLast);

    addWidget(section(
        QStringLiteral("Diktieren"),
        {makeRow(QStringLiteral("Sprache"),
                 QStringLiteral("Eine feste Sprache ist spürbar schneller als die automatische Erkennung."),
                 language_),
         makeRow(QStringLiteral("Aktivierungstaste"),
                 SettingsModel::activationSubtitle(HotkeyStore::shared().keyCode()), new HotkeyRecorder),
         makeRow(QStringLiteral("Mikrofon"), SettingsModel::microphoneDetail(microphones_, chosenMicrophone_),
                 microphone_),
         makeRow(QStringLiteral("Töne"), QStringLiteral("Kurzer Ton bei Start, Stopp und Abbruch."), sounds_),
         makeRow(QStringLiteral("Letztes Diktat einfügen"), SettingsModel::pasteLastSubtitle(true),
                 pasteLast_),
         makeRow(QStringLiteral("Aufnahmen im Verlauf behalten"), SettingsModel::keepAudioSubtitle(),
                 keepAudio_)}));
    // Runs after the section exists, because setSubtitle looks up the "Mikrofon" row, which
    // makeRow only registers then.
    fillMicrophones();
    connect(&HotkeyStore::shared(), &HotkeyStore::keyCodeChanged, this, [this] {
        setSubtitle(QStringLiteral("Aktivierungstaste"),
                    SettingsModel::activationSubtitle(HotkeyStore::shared().keyCode()));
    });

    // --- Models ---
    addWidget(captioned(QStringLiteral("Spracherkennung (Whisper-Modell)"), {new WhisperModelList}));
    instructions_ = new LLMInstructionsCard;
    addWidget(captioned(QStringLiteral("Textglättung (lokales LLM über Ollama)"),
                        {new LLMModelList, instructions_}));
    // The instructions card shows only while the LLM is on; every configuration change checks this
    // again.
    instructions_->setVisible(ConfigStore::shared().config().llm.enabled);
    connect(&ConfigStore::shared(), &ConfigStore::configChanged, this, [this] {
        fillLanguage();
        instructions_->setVisible(ConfigStore::shared().config().llm.enabled);
    });

    // --- Berechtigungen ---
    const DesktopStatus::Answers& answers = DesktopStatus::shared().latest();
    // Snapshots the three answers for the rows; refreshPermissions runs after the section because
    // it walks permissions_, which permissionTrailing fills.
    micOK_ = answers.microphone == MicrophoneAuthorization::Authorized;
    axOK_ = answers.accessibility;
    inputOK_ = answers.inputMonitoring;
    addWidget(section(QStringLiteral("Berechtigungen"),
                      {makeRow(QStringLiteral("Mikrofon"), QStringLiteral("Zum Aufnehmen deiner Stimme."),
                               permissionTrailing(Permissions::Pane::microphone)),
                       makeRow(QStringLiteral("Bedienungshilfen"),
                               QStringLiteral("Zum Einfügen des Textes und Erkennen von Textfeldern."),
                               permissionTrailing(Permissions::Pane::accessibility)),
                       makeRow(QStringLiteral("Eingabeüberwachung"),
                               QStringLiteral("Damit die Aktivierungstaste erkannt wird."),
                               permissionTrailing(Permissions::Pane::inputMonitoring))}));
    refreshPermissions();

    // --- App ---
    autostart_ = new ToggleSwitch;
    autostart_->setAccessibleName(QStringLiteral("Beim Login starten"));
    // A platform without a login item shows the switch off.
    autostart_->setChecked(platform().loginItem && platform().loginItem->isEnabled());
    connect(autostart_, &QAbstractButton::clicked, this, &SettingsView::setAutostart);

    wave_ = new ToggleSwitch;
    wave_->setAccessibleName(QStringLiteral("Wave am Bildschirm"));
    wave_->setChecked(PillPicker::storedVisible());
    // With a running controller the dongle is shown or hidden now; without one only the stored
    // setting changes, for the next start.
    connect(wave_, &QAbstractButton::clicked, this, [](bool on) {
        if (Controller* controller = Controller::instance())
            controller->showDongle(on);
        else
            UserDefaults::standard().set(Controller::dongleVisibleSetting.key, on);
    });

    QStringList dockTitles;
    int dockIndex = 0;
    // Finds the stored dock's position in picker order; if it matches no option, dockIndex stays
    // 0, the first option.
    for (const auto& option : SettingsModel::dockOptions()) {
        if (option.dock == PillPicker::storedDock())
            dockIndex = static_cast<int>(dockTitles.size());
        dockTitles.append(QString::fromUtf8(option.title));
    }
    dock_ = new SegmentedPicker(dockTitles, dockWidth);
    dock_->setAccessibleName(QStringLiteral("Position der Wave"));
    dock_->setSelected(dockIndex);
    connect(dock_, &SegmentedPicker::chosen, this, &SettingsView::setDock);

    // The updater holds the flag; the switch only shows and sets it.
    automaticUpdates_ = new ToggleSwitch(QStringLiteral("Automatisch"));
    automaticUpdates_->setFont(Theme::font(12));
    automaticUpdates_->setChecked(Updater::shared().automaticallyChecks());
    // Reads the flag back after setting it, so the switch shows what the updater actually holds.
    connect(automaticUpdates_, &QAbstractButton::clicked, this, [this](bool on) {
        Updater::shared().setAutomaticallyChecks(on);
        automaticUpdates_->setChecked(Updater::shared().automaticallyChecks());
    });
    auto* updates = new QWidget;
    auto* updatesRow = new QHBoxLayout(updates);
    updatesRow->setContentsMargins(0, 0, 0, 0);
    updatesRow->setSpacing(10);
    updatesRow->addWidget(automaticUpdates_, 0, Qt::AlignVCenter);
    // Each ghost button is registered under its text, so button(text) finds it later.
    const auto ghost = [this](const QString& text, std::function<void()> action) {
        QPushButton* button = GhostButtonStyle::button(text);
        connect(button, &QPushButton::clicked, this, std::move(action));
        buttons_[text] = button;
        return button;
    };
    updatesRow->addWidget(ghost(QStringLiteral("Jetzt suchen"), [] { Updater::shared().checkForUpdates(); }));

    addWidget(section(
        QStringLiteral("App"),
        {makeRow(QStringLiteral("Beim Login starten"),
                 QStringLiteral("sag-werk startet automatisch im Hintergrund."), autostart_),
         makeRow(QStringLiteral("Wave am Bildschirm"),
                 QStringLiteral("Schwebende Anzeige zum Starten und Stoppen per Klick."), wave_),
         makeRow(QStringLiteral("Position der Wave"),
                 QStringLiteral("Angedockt ist die Wave fixiert, links und rechts steht sie hochkant."),
                 dock_),
         makeRow(QStringLiteral("Updates"),
                 SettingsModel::updatesSubtitle(Updater::version(),
                                                UserDefaults::standard().value(Updater::feedSetting)),
                 updates),
         makeRow(
             QStringLiteral("Einrichtung"),
             QStringLiteral("Den Einrichtungs-Assistenten vom ersten Start noch einmal durchgehen."),
             ghost(QStringLiteral("Erneut starten"), [] { MainWindowController::shared().showSetup(true); })),
         makeRow(QStringLiteral("Erklärungen"),
                 QStringLiteral("Die „Kurz erklärt“-Hinweise auf allen Seiten wieder einblenden."),
                 ghost(QStringLiteral("Wieder anzeigen"), [] { FirstVisitHints::shared().reset(); })),
         makeRow(QStringLiteral("Lizenzen"), SettingsModel::licensesSubtitle(),
                 ghost(QStringLiteral("Anzeigen"), [this] { openNotices(); })),
         makeRow(QStringLiteral("Konfigurationsdatei"),
                 QStringLiteral("Wörterbuch, Snippets und Einstellungen als JSON."),
                 ghost(QStringLiteral("Im Dateimanager zeigen"), [] { revealConfigFile(); }))}));

    // Status changes reach the page only while it is watching, i.e. between a non-spontaneous show
    // and hide.
    connect(&DesktopStatus::shared(), &DesktopStatus::changed, this, [this] {
        if (watching_)
            showLatest();
    });
}

SettingsView::~SettingsView() {
    // The page stops listening before it comes apart: its children are torn
    // down after this, and the context card still saves a pending text then,
    // which publishes the configuration.
    ConfigStore::shared().disconnect(this);
    HotkeyStore::shared().disconnect(this);
    DesktopStatus::shared().disconnect(this);
    // exchange clears the flag and tells whether watch was called, so unwatch runs only to balance
    // an earlier watch.
    if (std::exchange(watching_, false))
        DesktopStatus::shared().unwatch();
}

void SettingsView::addAboveContent(QWidget* widget) {
    // Post-increment: each insert lands after the previous one, and the first section moves one
    // down.
    stack()->insertWidget(contentStart_++, widget);
}

// Returns null for a title that has no row; a duplicate title finds the first row made with it.
QWidget* SettingsView::row(const QString& title) const {
    const auto found = rows_.find(title);
    return found == rows_.end() ? nullptr : found->second;
}

// Returns an empty string for an unknown title.
QString SettingsView::subtitle(const QString& title) const {
    const auto found = subtitles_.find(title);
    return found == subtitles_.end() ? QString() : found->second->text();
}

QPushButton* SettingsView::button(const QString& text) const {
    const auto found = buttons_.find(text);
    return found == buttons_.end() ? nullptr : found->second;
}

const SettingsView::PermissionRow& SettingsView::permissionRow(Permissions::Pane pane) const {
    for (const PermissionRow& row : permissions_)
        if (row.pane == pane)
            return row;
    // Walks the permission rows in creation order and returns the one for the pane.
    return permissions_.front();
}

// Title over subtitle, a flexible space, then the control.
QWidget* SettingsView::makeRow(const QString& title, const QString& subtitle, QWidget* trailing) {
    auto* row = new QWidget;
    // The title doubles as the row's object name, so the widget can be found by its title.
    row->setObjectName(title);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 14, 16, 14);
    line->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLabel = new ThemeLabel(title, 14, QFont::Medium);
    auto* subtitleLabel = new ThemeLabel(subtitle, 12, QFont::Normal, Theme::Tone::secondary);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setAccessibleName(Hotkey::spoken(subtitle));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    // Stretch 1 lets the texts take all spare width, pushing the control to the right edge.
    line->addLayout(texts, 1);
    // Labelled-by on the bus: a picker is otherwise announced by its value only.
    titleLabel->setBuddy(trailing);
    // The explanation under the title is what a reader tells of the row's controls.
    describeControls(trailing, subtitleLabel->accessibleName());
    line->addWidget(trailing, 0, Qt::AlignVCenter);
    // "Mikrofon" is a title twice: the dictation row is the one found by it.
    rows_.emplace(title, row);
    subtitles_.emplace(title, subtitleLabel);
    return row;
}

QWidget* SettingsView::captioned(const QString& title, const std::vector<QWidget*>& content) {
    auto* box = new QWidget;
    // A named group: a reader says its title as the focus comes into it.
    box->setAccessibleName(title);
    // The title is also the visible caption added as the first child below.
    Accessible::setRole(box, QAccessible::Grouping);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(sectionCaption(title));
    for (QWidget* widget : content)
        stack->addWidget(widget);
    return box;
}

QWidget* SettingsView::section(const QString& title, const std::vector<QWidget*>& rows) {
    auto* card = new Card;
    // Dividers go only between rows: three rows give row, divider, row, divider, row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            card->addRow(new Divider);
        card->addRow(rows[i]);
    }
    return captioned(title, {card});
}

QWidget* SettingsView::permissionTrailing(Permissions::Pane pane) {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // The state label starts as granted; refreshPermissions replaces it with the real state.
    PermissionRow row{pane,
                      new SymbolLabel(Symbol("checkmark.circle.fill"), QStringLiteral("Erteilt"), 12,
                                      QFont::DemiBold, Theme::Tone::accent),
                      AccentButtonStyle::button(QStringLiteral("Anfragen")),
                      GhostButtonStyle::button(QStringLiteral("Öffnen"))};
    line->addWidget(row.state, 0, Qt::AlignVCenter);
    line->addWidget(row.request, 0, Qt::AlignVCenter);
    line->addWidget(row.open, 0, Qt::AlignVCenter);
    connect(row.request, &QPushButton::clicked, this, [] {
        // Not awaited: the next tick shows the answer.
        if (platform().permissions)
            Permissions::requestMicrophone();
    });
    connect(row.open, &QPushButton::clicked, this, [pane] {
        if (platform().permissions)
            Permissions::openSettings(pane);
    });
    // Stored by value with widget pointers; the widgets themselves belong to box through its
    // layout.
    permissions_.push_back(row);
    return box;
}

void SettingsView::setSubtitle(const QString& title, const QString& text) {
    // Changes nothing when the text is the same; otherwise the label, its spoken name and the
    // row's control descriptions are all updated.
    if (ThemeLabel* label = subtitles_.at(title); label->text() != text) {
        label->setText(text);
        label->setAccessibleName(Hotkey::spoken(text));
        // Replaces the description given earlier, since describeControls recognises its own
        // earlier text by the property.
        describeControls(rows_.at(title), label->accessibleName());
    }
}

void SettingsView::fillLanguage() {
    const auto index = SettingsModel::languageIndex(ConfigStore::shared().config().language);
    // A code written by hand into config.json selects nothing.
    language_->setCurrentIndex(index ? static_cast<int>(*index) : -1);
}

void SettingsView::fillMicrophones() {
    const auto entries = SettingsModel::microphoneEntries(microphones_, chosenMicrophone_);
    // Blocks the picker's signals while it is cleared and refilled, so the rebuild is not seen as
    // a change of choice.
    QSignalBlocker quiet(microphone_);
    microphone_->clear();
    // Defaults to row 0, the system default. An empty choice matches that row, and a missing
    // choice matches the last, disconnected entry.
    int selected = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        microphone_->addItem(entries[i].title, entries[i].value);
        if (entries[i].value == chosenMicrophone_)
            selected = static_cast<int>(i);
    }
    microphone_->setCurrentIndex(selected);
    setSubtitle(QStringLiteral("Mikrofon"), SettingsModel::microphoneDetail(microphones_, chosenMicrophone_));
}

void SettingsView::chooseMicrophone(int index) {
    // The value stored with the entry: a device uid, or empty for the system default.
    chosenMicrophone_ = microphone_->itemData(index).toString();
    // The recorder reads the key at each start; the system default is its absence.
    if (chosenMicrophone_.isEmpty())
        UserDefaults::standard().remove(AudioDevices::microphoneKey);
    else
        UserDefaults::standard().set(AudioDevices::microphoneKey, chosenMicrophone_.toStdString());
    // The rebuild drops a stale disconnected entry once a connected device is chosen, and updates
    // the subtitle.
    fillMicrophones();
}

void SettingsView::setPasteLast(bool on) {
    UserDefaults::standard().set(Controller::pasteLastSetting.key, on);
    Controller* controller = Controller::instance();
    // Without a controller there is no registration to fail, so the switch counts as working.
    pasteLastOK_ = controller ? controller->updatePasteLastHotkey() : true;
    setSubtitle(QStringLiteral("Letztes Diktat einfügen"), SettingsModel::pasteLastSubtitle(pasteLastOK_));
}

void SettingsView::refreshPasteLast() {
    // Without a controller nothing tried to register the key, so nothing failed.
    pasteLastOK_ = !Controller::pasteLastEnabled() || !Controller::instance() ||
                   GlobalHotkeys::shared().isRegistered(GlobalHotkeys::Action::pasteLast);
    setSubtitle(QStringLiteral("Letztes Diktat einfügen"), SettingsModel::pasteLastSubtitle(pasteLastOK_));
}

void SettingsView::setAutostart(bool on) {
    LoginItem* item = platform().loginItem;
    // Blocked so setting the switch to the real state does not trigger another toggle. No login
    // item, or a refused change, leaves it showing the state that actually holds.
    const QSignalBlocker quiet(autostart_);
    autostart_->setChecked(item && SettingsModel::changeLoginItem(*item, on));
}

void SettingsView::setDock(int index) {
    // The index follows picker order, which is dockOptions' order; at() rejects any index outside
    // the four options.
    const DongleDock dock = SettingsModel::dockOptions().at(static_cast<std::size_t>(index)).dock;
    if (Controller* controller = Controller::instance())
        controller->setDock(dock);
    else
        UserDefaults::standard().set(DonglePanel::dockKey, toString(dock).toStdString());
}

void SettingsView::refreshPermissions() {
    const auto microphone = DesktopStatus::shared().latest().microphone;
    for (const PermissionRow& row : permissions_) {
        // Any pane other than microphone and accessibility reads inputOK_.
        const bool granted = row.pane == Permissions::Pane::microphone      ? micOK_
                             : row.pane == Permissions::Pane::accessibility ? axOK_
                                                                            : inputOK_;
        if (granted) {
            row.state->setText(QStringLiteral("Erteilt"));
            row.state->setSymbol(Symbol("checkmark.circle.fill"), Theme::Tone::accent);
            row.state->label()->setColour(Theme::Tone::accent);
        } else {
            row.state->setText(QStringLiteral("Fehlt"));
            row.state->setSymbol(Symbol("exclamationmark.triangle.fill"), ThemeColor::orange());
            row.state->label()->setColour(ThemeColor::orange());
        }
        // The offer shows the request button, the settings button or neither, based on whether the
        // permission is granted, the pane and the microphone answer.
        const auto action = Permissions::offer(granted, row.pane, microphone);
        row.request->setVisible(action == Permissions::Offer::request);
        row.open->setVisible(action == Permissions::Offer::openSettings);
    }
}

void SettingsView::showLatest() {
    const DesktopStatus::Answers& answers = DesktopStatus::shared().latest();
    micOK_ = answers.microphone == MicrophoneAuthorization::Authorized;
    axOK_ = answers.accessibility;
    inputOK_ = answers.inputMonitoring;
    refreshPermissions();
    // An open list is left alone (a rebuild would drop its highlight and
    // the entry Return picks); it catches up once it closes.
    if (!microphone_->popupOpen())
        refreshMicrophones();
}

QComboBox* SettingsView::microphonePicker() const {
    return microphone_;
}

void SettingsView::refreshMicrophones() {
    // Rebuilt only when the list changed, so a mark on an entry stays.
    auto now = DesktopStatus::shared().latest().microphones;
    if (SettingsModel::differs(microphones_, now)) {
        microphones_ = std::move(now);
        fillMicrophones();
    }
}

void SettingsView::openNotices() {
    // Does nothing if no notices file is found or the platform has no workspace.
    const auto file = SettingsModel::noticesFile(QCoreApplication::applicationDirPath());
    if (file && platform().workspace)
        platform().workspace->openUrl(QUrl::fromLocalFile(*file));
}

void SettingsView::showEvent(QShowEvent* event) {
    PageSkeleton::showEvent(event);
    // A spontaneous show, e.g. a restored window, keeps the current state; only a show by the
    // application refreshes.
    if (event->spontaneous())
        return;
    refreshPasteLast();
    {
        const QSignalBlocker quiet(automaticUpdates_);
        // Blocked so that syncing the switch to the updater does not call the updater back.
        automaticUpdates_->setChecked(Updater::shared().automaticallyChecks());
    }
    showLatest();
    // exchange makes watch run once per show–hide cycle, which hideEvent or the destructor then
    // balances.
    if (!std::exchange(watching_, true))
        DesktopStatus::shared().watch();
}

void SettingsView::hideEvent(QHideEvent* event) {
    PageSkeleton::hideEvent(event);
    // Only a non-spontaneous hide ends watching, matching how showEvent starts it.
    if (!event->spontaneous() && std::exchange(watching_, false))
        DesktopStatus::shared().unwatch();
}

} // namespace sagwerk
