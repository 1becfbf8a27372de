/*
 * Starts one of the desktop applications in a private temporary home and reads its text back from
 * its window titles. start() finds the program, writes what the kind needs (a profile and a page
 * for Firefox), launches it with an adjusted environment, then polls until the process holds the
 * keyboard focus and text() reports an empty string. text() and waitForText() depend on each kind
 * being launched so that its title is the kind's marker followed by its content. The destructor
 * kills the process if it still runs.
 */
#include "support/DesktopApplication.h"

#include "support/DesktopWindows.h"
#include "support/Eventually.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace sagwerk::test {

namespace {

// Each application shows its text in its title behind a marker of its own.
QString marker(DesktopApplication::Kind kind) {
    // Each marker has to match what start() sets up: the page's title for Firefox,
    // frame-title-format for Emacs and titlestring for gvim.
    switch (kind) {
    case DesktopApplication::Kind::firefox:
        return QStringLiteral("T:");
    case DesktopApplication::Kind::emacs:
        return QStringLiteral("E:");
    case DesktopApplication::Kind::gvimInsert:
    case DesktopApplication::Kind::gvimNormal:
        return QStringLiteral("V:");
    }
    return {};
}

// Firefox appends this to the page's title; text() strips it and skips any title of the process
// that lacks it.
const QString firefoxSuffix = QStringLiteral(" — Mozilla Firefox");

// The page's field puts what it holds into the page's title.
const char* const page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>T:</title></head>
<body><input id="field" autofocus oninput="document.title = 'T:' + this.value"></body></html>
)";

// A new profile's first start asks nothing and opens no page of its own.
const char* const firefoxPreferences = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("browser.sessionstore.resume_from_crash", false);
)";

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

DesktopApplication::DesktopApplication(Kind kind)
    : kind_(kind) {}

DesktopApplication::~DesktopApplication() {
    if (process_.state() != QProcess::NotRunning) {
        // The kill is followed by a wait of up to 5 seconds, so the process has ended before the
        // QProcess is destroyed.
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString DesktopApplication::name(Kind kind) {
    switch (kind) {
    case Kind::firefox:
        return QStringLiteral("firefox-esr");
    case Kind::emacs:
        return QStringLiteral("emacs");
    case Kind::gvimInsert:
    case Kind::gvimNormal:
        // Both gvim kinds run the same program and differ only in their arguments.
        return QStringLiteral("gvim");
    }
    return {};
}

bool DesktopApplication::start(int limitMs) {
    // Searched on PATH; an empty result means the program is not installed.
    const QString program = QStandardPaths::findExecutable(name(kind_));
    if (program.isEmpty()) {
        error_ = name(kind_) + QStringLiteral(" is missing (scripts/packages.txt installs it)");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME points into the temporary folder and the XDG variables are removed, so the applications
    // fall back to their default folders below that HOME.
    environment.insert(QStringLiteral("HOME"), dir_.path());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_CACHE_HOME"));
    environment.remove(QStringLiteral("XDG_STATE_HOME"));

    QStringList arguments;
    // Emacs and gvim are given this file, which is not created here, so they start with an empty
    // buffer.
    const QString file = dir_.filePath(QStringLiteral("diktat.txt"));
    switch (kind_) {
    case Kind::firefox: {
        const QString profile = dir_.filePath(QStringLiteral("profile"));
        const QString html = dir_.filePath(QStringLiteral("feld.html"));
        // The profile folder, its user.js with the preferences and the page must all be written,
        // or the start fails.
        if (!QDir().mkpath(profile) || !writeFile(profile + QStringLiteral("/user.js"), firefoxPreferences) ||
            !writeFile(html, page)) {
            error_ = QStringLiteral("cannot write the profile");
            return false;
        }
        environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        // --no-remote and --new-instance start a separate Firefox on the given profile instead of
        // handing the page to one already running.
        arguments = {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"),
                     QStringLiteral("--profile"), profile, QStringLiteral("file://") + html};
        break;
    }
    case Kind::emacs:
        // -Q skips the init files; the title becomes "E:" followed by the whole buffer.
        arguments = {
            QStringLiteral("-Q"), QStringLiteral("--eval"),
            QStringLiteral("(setq inhibit-startup-screen t frame-title-format '(:eval (concat \"E:\" "
                           "(buffer-substring-no-properties (point-min) (point-max)))))"),
            file};
        break;
    case Kind::gvimInsert:
    case Kind::gvimNormal:
        // -f: in the foreground, so that the process is the editor's.
        arguments = {QStringLiteral("-f"), QStringLiteral("--cmd"),
                     QStringLiteral("set title titlestring=V:%{join(getline(1,'$'),nr2char(10))}")};
        if (kind_ == Kind::gvimInsert)
            arguments += {QStringLiteral("-c"), QStringLiteral("startinsert")};
        arguments.push_back(file);
        break;
    }
    process_.setProcessEnvironment(environment);
    // Merged, so the output quoted in the error holds both stdout and stderr.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, arguments);
    if (!process_.waitForStarted(limitMs)) {
        error_ = name(kind_) + QStringLiteral(" does not start");
        return false;
    }
    DesktopWindows windows;
    // Polls every 50 ms; text() must give an empty string, not none, so a title carrying the
    // marker must already be there.
    const bool up =
        eventually([&] { return windows.focusedProcess() == pid() && text() == QString(); }, limitMs, 50);
    if (!up)
        error_ = name(kind_) + QStringLiteral(" did not come up focused and empty; its titles: ") +
                 windows.titlesOf(pid()).join(QStringLiteral(" | ")) + QStringLiteral("; its output: ") +
                 QString::fromLocal8Bit(process_.readAll());
    return up;
}

std::optional<QString> DesktopApplication::text() {
    const QString tag = marker(kind_);
    DesktopWindows windows;
    // Taken by value so the copy can be trimmed; the first title with the marker wins.
    for (QString title : windows.titlesOf(pid())) {
        if (!title.startsWith(tag))
            continue;
        // E.g. "T:hello — Mozilla Firefox" loses "T:" here and the suffix below, giving "hello".
        title.remove(0, tag.size());
        if (kind_ == Kind::firefox) {
            if (!title.endsWith(firefoxSuffix))
                continue;
            title.chop(firefoxSuffix.size());
        }
        return title;
    }
    return std::nullopt;
}

bool DesktopApplication::waitForText(const QString& expected, int limitMs) {
    // Polls every 50 ms; a title that cannot be read gives none, which never equals `expected`.
    return eventually([&] { return text() == expected; }, limitMs, 50);
}

} // namespace sagwerk::test
