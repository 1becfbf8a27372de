#include "engine/Inserter.h"
#include "engine/FocusInspector.h"
#include "fakes/FakePlatform.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const ClipboardSnapshot imageAndFile{
    {QStringLiteral("image/png"), QByteArrayLiteral("\x89PNG")},
    {QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///home/anna/Bild.png\r\n")},
};

class InserterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
    }

    FakePlatform* fakes = nullptr;
};

TEST_F(InserterTest, PastesTheTextMarkedForClipboardManagers) {
    fakes->clipboard.copyFromElsewhere(imageAndFile);
    Inserter::paste(QStringLiteral("Grüße"), true);

    EXPECT_THAT(fakes->keySender.pasted, ElementsAre(QStringLiteral("Grüße")));
    EXPECT_EQ(fakes->clipboard.content,
              (ClipboardSnapshot{
                  {QStringLiteral("text/plain;charset=utf-8"), QString("Grüße").toUtf8()},
                  {QStringLiteral("org.nspasteboard.TransientType"), QByteArray()},
                  {QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")},
              }));
}

TEST_F(InserterTest, PutsThePreviousClipboardBackHalfASecondLater) {
    fakes->clipboard.copyFromElsewhere(imageAndFile);
    Inserter::paste(QStringLiteral("Text"), true);
    fakes->scheduler.advance(0.49);
    EXPECT_EQ(fakes->clipboard.plainText(), QStringLiteral("Text"));
    fakes->scheduler.advance(0.01);
    EXPECT_EQ(fakes->clipboard.content, imageAndFile);
}

TEST_F(InserterTest, LeavesTheClipboardAloneWhenThereIsNothingToRestore) {
    struct Row {
        const char* name;
        ClipboardSnapshot before;
        bool restore;
        std::optional<ClipboardSnapshot> copiedMeanwhile;
        QString expected;
    };
    const ClipboardSnapshot theirs{{QStringLiteral("text/plain"), QByteArrayLiteral("kopiert")}};
    const std::vector<Row> rows{
        {"empty before", {}, true, std::nullopt, QStringLiteral("Text")},
        {"copied meanwhile", imageAndFile, true, theirs, QStringLiteral("kopiert")},
        {"no restore asked", imageAndFile, false, std::nullopt, QStringLiteral("Text")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fakes = &FakePlatform::install();
        if (!row.before.empty())
            fakes->clipboard.copyFromElsewhere(row.before);
        Inserter::paste(QStringLiteral("Text"), row.restore);
        if (row.copiedMeanwhile) {
            fakes->scheduler.advance(0.2);
            fakes->clipboard.copyFromElsewhere(*row.copiedMeanwhile);
        }
        fakes->scheduler.advance(1.0);
        EXPECT_EQ(fakes->clipboard.plainText(), row.expected);
    }
}

TEST_F(InserterTest, PlainTextReplacesEverythingWithoutMarkers) {
    fakes->clipboard.copyFromElsewhere(imageAndFile);
    Inserter::putPlainText(QStringLiteral("Zeile 1\nZeile 2"));
    EXPECT_EQ(fakes->clipboard.content, (ClipboardSnapshot{{QStringLiteral("text/plain;charset=utf-8"),
                                                            QByteArrayLiteral("Zeile 1\nZeile 2")}}));
    EXPECT_THAT(fakes->keySender.pasted, IsEmpty());
    fakes->scheduler.advance(1.0);
    EXPECT_EQ(fakes->clipboard.plainText(), QStringLiteral("Zeile 1\nZeile 2"));
}

TEST_F(InserterTest, FocusTestTrustsTextRolesAndEditableElements) {
    using Result = FocusInspector::Result;
    struct Row {
        bool trusted;
        std::optional<FocusedElement> element;
        Result expected;
    };
    const auto element = [](const char* role, bool settable = false) {
        return std::optional(FocusedElement{QString::fromLatin1(role), settable});
    };
    const std::vector<Row> rows{
        {false, element("AXTextField"), Result::unknown},
        {true, std::nullopt, Result::unknown},
        {true, element("AXTextField"), Result::text},
        {true, element("AXSearchField"), Result::text},
        {true, element("AXList", true), Result::text},
        {true, element("AXButton"), Result::notText},
        {true, element("AXBrowser"), Result::notText},
        {true, element("AXWebArea"), Result::unknown},
        {true, element(""), Result::unknown},
    };
    for (const Row& row : rows) {
        fakes->focus.trusted = row.trusted;
        fakes->focus.element = row.element;
        EXPECT_EQ(FocusInspector::check(), row.expected)
            << (row.element ? row.element->role.toStdString() : "none") << " trusted " << row.trusted;
    }
    EXPECT_EQ(FocusInspector::textRoles().size(), 4);
    EXPECT_EQ(FocusInspector::nonTextRoles().size(), 20);
}

} // namespace
} // namespace sagwerk::test
