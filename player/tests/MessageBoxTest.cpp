#include "AnswerQuestion.h"
#include "ImageButton.h"
#include "PlayerLanguageManager.h"
#include "PlayerMessageBox.h"
#include "SkinLanguage.h"
#include "TestApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using ostrel::CMessageBox;
using ostrel::ShowMessageBox;

namespace {

std::vector<CMessageBox*> OpenBoxes()
{
    std::vector<CMessageBox*> boxes;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = dynamic_cast<CMessageBox*>(top); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

// Runs the events, deferred deletions included, until the box is gone or
// the time is up.
bool GoneWithin(const QPointer<CMessageBox>& box, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (box && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return box.isNull();
}

void Key(QWidget& box, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &press);
}

class PlayerMessageBox : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }
    void TearDown() override
    {
        CMessageBox::SetNoticeTimeoutMs(5000);
        for (CMessageBox* box : OpenBoxes())
            box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSkinLanguage(nullptr);
    }
};

} // namespace

TEST_F(PlayerMessageBox, QuestionAnswersByButtonAndKey)
{
    const struct
    {
        const char* how;
        std::function<void(CMessageBox&)> act;
        int answer;
    } cases[] = {
        {"OK", [](CMessageBox& b) { b.OkButton()->click(); }, 1},
        {"Cancel", [](CMessageBox& b) { b.CancelButton()->click(); }, 2},
        {"Escape", [](CMessageBox& b) { Key(b, Qt::Key_Escape); }, 2},
        {"Enter", [](CMessageBox& b) { Key(b, Qt::Key_Return); }, 1},
        {"closed", [](CMessageBox& b) { b.close(); }, 2},
    };
    for (const auto& c : cases) {
        bool cancelShown = false;
        OnNextQuestion([&](CMessageBox& box) {
            cancelShown = box.CancelButton()->isVisible();
            c.act(box);
        });
        EXPECT_EQ(ShowMessageBox(QStringLiteral("Delete selected files?"), 1), c.answer) << c.how;
        EXPECT_TRUE(cancelShown) << c.how;
    }
    EXPECT_TRUE(OpenBoxes().empty());
}

TEST_F(PlayerMessageBox, EmptyTextStillShowsTheBoxAndItsButtons)
{
    OnNextQuestion([](CMessageBox& box) {
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(box.size(), QSize(CMessageBox::kWidth, CMessageBox::kHeight));
        EXPECT_TRUE(box.OkButton()->isVisible());
        EXPECT_TRUE(box.CancelButton()->isVisible());
        EXPECT_EQ(box.OkButton()->size(), QSize(69, 23)) << "sized to its picture";
        EXPECT_TRUE(box.TextControl()->text().isEmpty());
        box.OkButton()->click();
    });
    EXPECT_EQ(ShowMessageBox(QString(), 1), 1);
}

TEST_F(PlayerMessageBox, TextWiderThanTheBoxWidensIt)
{
    const QString wide = QString(QStringLiteral("确定删除所选目录及目录下所有文件？")).repeated(2);
    const QString narrow = QStringLiteral("Delete?");
    for (const QString& text : {wide, narrow}) {
        CMessageBox box(text, 1);
        box.show();
        const int textWidth = box.TextControl()->fontMetrics().horizontalAdvance(text);
        EXPECT_EQ(box.TextControl()->geometry(), QRect(20, 40, textWidth, 22));
        EXPECT_EQ(box.width(), std::max(CMessageBox::kWidth, textWidth + 40)) << text.toStdString();
        EXPECT_EQ(box.height(), CMessageBox::kHeight);
        box.hide();
    }
    CMessageBox box(wide, 1);
    box.show();
    EXPECT_GT(box.width(), CMessageBox::kWidth) << "the wide text needs more than the box";
    // The pair of buttons stays centred in the widened box.
    EXPECT_NEAR(box.OkButton()->x() + box.CancelButton()->geometry().right(), box.width() - 1, 1);
}

TEST_F(PlayerMessageBox, NoticeClosesItselfAfterItsTime)
{
    EXPECT_EQ(CMessageBox::NoticeTimeoutMs(), 5000);
    CMessageBox::SetNoticeTimeoutMs(150);
    EXPECT_EQ(ShowMessageBox(QStringLiteral("File convert completely!"), 0), 0);
    ASSERT_EQ(OpenBoxes().size(), 1u);
    QPointer<CMessageBox> notice = OpenBoxes().front();
    EXPECT_TRUE(notice->IsTimerActive());
    EXPECT_FALSE(notice->CancelButton()->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_TRUE(GoneWithin(notice, 5000)) << "closed and freed";
}

TEST_F(PlayerMessageBox, OkClosesANoticeEarlyAndOthersStayOpen)
{
    CMessageBox::SetNoticeTimeoutMs(60000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ShowMessageBox(QStringLiteral("notice %1").arg(i), 0), 0);
    std::vector<CMessageBox*> open = OpenBoxes();
    ASSERT_EQ(open.size(), 3u);
    QPointer<CMessageBox> second;
    for (CMessageBox* box : open)
        if (box->Text() == QLatin1String("notice 1"))
            second = box;
    ASSERT_TRUE(second);
    second->OkButton()->click();
    EXPECT_TRUE(GoneWithin(second, 2000));
    EXPECT_EQ(OpenBoxes().size(), 2u);
}

TEST_F(PlayerMessageBox, CaptionsComeFromThePack)
{
    QFile shipped(QStringLiteral(QUILLON_PLAYER_PACK));
    if (!shipped.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "player pack not found at " << QUILLON_PLAYER_PACK;
    ostrel::CLanguageManager language;
    language.LoadXmlText(shipped.readAll().toStdString());
    SetSkinLanguage(&language);
    const struct
    {
        uint32_t codePage;
        const char *ok, *cancel;
    } cases[] = {{936, "确定", "取消"}, {1252, "OK", "Cancel"}};
    for (const auto& c : cases) {
        language.SetCodePage(c.codePage);
        CMessageBox box(QStringLiteral("<b>not markup</b>"), 1);
        box.show();
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Moravin Player"));
        EXPECT_EQ(box.OkButton()->text(), QString::fromUtf8(c.ok));
        EXPECT_EQ(box.CancelButton()->text(), QString::fromUtf8(c.cancel));
        EXPECT_EQ(box.TextControl()->text(), QStringLiteral("<b>not markup</b>"));
        EXPECT_EQ(box.TextControl()->textFormat(), Qt::PlainText);
        box.hide();
    }
}
