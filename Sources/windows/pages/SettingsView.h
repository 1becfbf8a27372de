#pragma once

#include "engine/AudioDevices.h"
#include "engine/Permissions.h"
#include "platform/UiTypes.h"
#include "windows/PageSkeleton.h"

#include <map>
#include <vector>

class QComboBox;
class QPushButton;

namespace sagwerk {

class LLMInstructionsCard;
class PopupPicker;
class SegmentedPicker;
class SymbolLabel;
class ThemeLabel;
class ToggleSwitch;

// The page "Einstellungen": every preference of the program in titled
// sections. Its own state (the permission flags, the microphone list and
// whether Strg+Super+V could be registered) is taken when the page is built;
// while it shows, it follows the desktop's latest answers (DesktopStatus),
// never waiting on the desktop itself.
class SettingsView final : public PageSkeleton {
    Q_OBJECT

public:
    explicit SettingsView(QWidget* parent = nullptr);
    ~SettingsView() override;

    // Places a widget (the broken-file banner, the first-visit hint) below the header.
    void addAboveContent(QWidget* widget);

    // A row by its title ("Mikrofon": the dictation row), and the subtitle it shows.
    QWidget* row(const QString& title) const;
    QString subtitle(const QString& title) const;

    QComboBox* languagePicker() const { return language_; }
    QComboBox* microphonePicker() const;
    ToggleSwitch* soundsSwitch() const { return sounds_; }
    ToggleSwitch* pasteLastSwitch() const { return pasteLast_; }
    ToggleSwitch* keepAudioSwitch() const { return keepAudio_; }
    ToggleSwitch* autostartSwitch() const { return autostart_; }
    ToggleSwitch* waveSwitch() const { return wave_; }
    SegmentedPicker* dockPicker() const { return dock_; }
    ToggleSwitch* automaticUpdatesSwitch() const { return automaticUpdates_; }
    LLMInstructionsCard* instructionsCard() const { return instructions_; }
    // The trailing state and button of a permission row.
    struct PermissionRow {
        Permissions::Pane pane;
        SymbolLabel* state;
        QPushButton* request;
        QPushButton* open;
    };
    const PermissionRow& permissionRow(Permissions::Pane pane) const;
    // The "App" section's buttons by their titles.
    QPushButton* button(const QString& text) const;

    bool pasteLastOK() const { return pasteLastOK_; }
    const QString& chosenMicrophone() const { return chosenMicrophone_; }
    bool isWatching() const { return watching_; }

    // Shows the desktop's latest answers: the permission flags and the microphone list.
    void showLatest();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeRow(const QString& title, const QString& subtitle, QWidget* trailing);
    QWidget* section(const QString& title, const std::vector<QWidget*>& rows);
    QWidget* captioned(const QString& title, const std::vector<QWidget*>& content);
    QWidget* permissionTrailing(Permissions::Pane pane);
    void setSubtitle(const QString& title, const QString& text);

    void fillLanguage();
    void fillMicrophones();
    void refreshMicrophones();
    void chooseMicrophone(int index);
    void setPasteLast(bool on);
    void setAutostart(bool on);
    void setDock(int index);
    void refreshPermissions();
    void refreshPasteLast();
    void openNotices();

    QComboBox* language_;
    PopupPicker* microphone_;
    ToggleSwitch* sounds_;
    ToggleSwitch* pasteLast_;
    ToggleSwitch* keepAudio_;
    ToggleSwitch* autostart_;
    ToggleSwitch* wave_;
    SegmentedPicker* dock_;
    ToggleSwitch* automaticUpdates_;
    LLMInstructionsCard* instructions_;
    std::vector<PermissionRow> permissions_;
    std::map<QString, QWidget*> rows_;
    std::map<QString, ThemeLabel*> subtitles_;
    std::map<QString, QPushButton*> buttons_;
    int contentStart_ = 0;

    bool micOK_ = false;
    bool axOK_ = false;
    bool inputOK_ = false;
    std::vector<AudioDevices::Device> microphones_;
    QString chosenMicrophone_;
    bool pasteLastOK_ = true;
    bool watching_ = false;
};

} // namespace sagwerk
