/*
 * Tests the snippet page's models without any window: SnippetsModel::items turns the config's
 * snippets map into a list sorted by trigger without regard to case, and SnippetEditorModel starts
 * empty or from an item, checks its fields with canSave and writes them into a Config with apply.
 * save and remove go through a ConfigStore, and the last test reads the config file straight from
 * disk. That test shows that a file left with broken JSON still lets the store update its snippets
 * in memory, while the bytes on disk stay as they were.
 */
#include "windows/pages/SnippetsModel.h"

#include "stores/ConfigStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace sagwerk {
namespace {

using Snippets = std::map<QString, QString>;

// The map is taken by value and moved in, so each case builds a fresh Config whose only set part
// is its snippets.
Config configWithSnippets(Snippets snippets) {
    Config config;
    config.snippets = std::move(snippets);
    return config;
}

TEST(SnippetsModelTest, SortedByTriggerIgnoringCase) {
    const auto items =
        SnippetsModel::items(configWithSnippets({{"Zebra", "z"}, {"banane", "b"}, {"apfel", "a"}, {"Banane", "B"}}));
    QStringList triggers;
    for (const SnippetItem& item : items)
        triggers.append(item.trigger);
    // The two bananas are equal under this order; the map gives them a fixed one.
    EXPECT_EQ(triggers, (QStringList{"apfel", "Banane", "banane", "Zebra"}));
    // An item holds trigger and text, and its id is the trigger alone.
    EXPECT_EQ(items[0], (SnippetItem{"apfel", "a"}));
    EXPECT_EQ(items[0].id(), "apfel");
    // A config with no snippets gives an empty list.
    EXPECT_TRUE(SnippetsModel::items(Config()).empty());
}

TEST(SnippetsModelTest, EditorFillsFromItsTarget) {
    // Without a target the editor is in the "new" mode, and both fields start empty.
    const SnippetEditorModel fresh;
    EXPECT_EQ(fresh.title(), "Neues Snippet");
    EXPECT_EQ(fresh.saveLabel(), "Hinzufügen");
    EXPECT_TRUE(fresh.trigger.isEmpty() && fresh.text.isEmpty());

    const SnippetEditorModel existing(SnippetItem{"meine Mail", "a@b.de\n"});
    EXPECT_EQ(existing.title(), "Snippet bearbeiten");
    EXPECT_EQ(existing.saveLabel(), "Speichern");
    EXPECT_EQ(existing.trigger, "meine Mail");
    EXPECT_EQ(existing.text, "a@b.de\n");
}

TEST(SnippetsModelTest, CanSave) {
    struct Case {
        QString trigger, text;
        bool expected;
    };
    // The trigger is judged after trimming, so spaces, a tab or a no-break space (U+00A0) alone
    // fail, while the text only has to be non-empty.
    const std::vector<Case> cases = {
        {"Gruß", "Viele Grüße", true},
        {"   ", "Text", false},
        {QString::fromUtf8("\t\u00A0"), "Text", false},
        {" Gruß ", "Text", true},
        {"Gruß", "", false},
        {"Gruß", " ", true}, // the text is never trimmed
        {"Gruß", "\n", true},
    };
    for (const Case& c : cases) {
        SnippetEditorModel editor;
        editor.trigger = c.trigger;
        editor.text = c.text;
        EXPECT_EQ(editor.canSave(), c.expected)
            << '"' << c.trigger.toStdString() << "\" \"" << c.text.toStdString() << '"';
    }
}

TEST(SnippetsModelTest, SavingEdits) {
    struct Case {
        const char* name;
        Snippets before;
        SnippetEditorModel::Target target;
        QString trigger, text;
        Snippets after;
    };
    // A nullopt target is a new snippet. With a target, the old key is dropped before the new one
    // is written, so renaming "a" onto "b" leaves a single entry holding the edited text.
    const std::vector<Case> cases = {
        {"a new snippet", {}, std::nullopt, "Gruß", "Viele Grüße\nAnna", {{"Gruß", "Viele Grüße\nAnna"}}},
        {"renaming moves it",
         {{"meine Mail", "a@b.de"}, {"Gruß", "x"}},
         SnippetItem{"meine Mail", "a@b.de"},
         "Mail",
         "a@b.de",
         {{"Mail", "a@b.de"}, {"Gruß", "x"}}},
        {"an existing trigger gets the new text",
         {{"Gruß", "alt"}},
         std::nullopt,
         "Gruß",
         "neu",
         {{"Gruß", "neu"}}},
        {"renaming onto another replaces that one",
         {{"a", "1"}, {"b", "2"}},
         SnippetItem{"a", "1"},
         "b",
         "1",
         {{"b", "1"}}},
        {"the trigger is trimmed, the text kept as typed",
         {{"Gruß", "x"}},
         SnippetItem{"Gruß", "x"},
         QString::fromUtf8("\t Gruß\u00A0"),
         "  Hallo \n\n",
         {{"Gruß", "  Hallo \n\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnippetEditorModel editor(c.target);
        editor.trigger = c.trigger;
        editor.text = c.text;
        Config config = configWithSnippets(c.before);
        editor.apply(config);
        EXPECT_EQ(config.snippets, c.after);
    }
}

TEST(SnippetsModelTest, StoreEditsAndTheBrokenFile) {
    // Starting from wiped user data keeps a config file from an earlier test out of the store.
    test::wipeUserData();
    ConfigStore store;
    SnippetEditorModel editor;
    editor.trigger = "Gruß";
    editor.text = "Viele Grüße";
    editor.save(store);
    // Config::url() is the path the store writes to, and decoding it shows the save reached disk.
    QFile file(Config::url());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(std::get<Config>(Config::decode(file.readAll())).snippets, (Snippets{{"Gruß", "Viele Grüße"}}));
    file.close();

    // remove deletes the snippet by its trigger and updates the store's config in memory.
    SnippetsModel::remove(store, SnippetItem{"Gruß", "Viele Grüße"});
    EXPECT_TRUE(store.config().snippets.empty());

    // Truncated JSON written over the file: the next save still takes effect in memory but leaves
    // these bytes on disk as they were.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"snippets\": ");
    file.close();
    editor.save(store);
    EXPECT_EQ(store.config().snippets, (Snippets{{"Gruß", "Viele Grüße"}}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"snippets\": "));
}

} // namespace
} // namespace sagwerk
