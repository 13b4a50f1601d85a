#include "AboutDlg.h"
#include "AutoDialog.h"
#include "BmpButton.h"
#include "DBEdit.h"
#include "DBFrame.h"
#include "DBPopupDialog.h"
#include "DBStatic.h"
#include "MessageBox.h"
#include "NoticeDlg.h"
#include "SkinLanguage.h"
#include "SkinMenu.h"
#include "SkinMessages.h"
#include "SkinTestFolder.h"
#include "SkinWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>
#include <tuple>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "skin_window_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt's input devices must not outlive it at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class SkinWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        SetSkinLanguage(&language);
    }
    void TearDown() override
    {
        SetSkinLanguage(nullptr);
        SetTranslateSwitch(true);
    }

    // Writes the packs into the program folder and selects the first.
    void Packs(const QString& chinese, const QString& english)
    {
        folder.WriteText("language/a_sc.ini", "[Info]\nCodePage=936\nLanguage=SC\n" + chinese);
        folder.WriteText("language/b_eng.ini", "[Info]\nCodePage=1252\nLanguage=ENG\n" + english);
        language.ScanLanguageFiles(folder.Path().toStdString());
        ASSERT_EQ(language.GetCount(), 2);
        ASSERT_EQ(language.SetCurSel(0), 1);
    }

    static void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
    // A modal run that the test's own input failed to end is ended with a
    // result no test expects, instead of hanging.
    static void FailSafe(QDialog* dialog)
    {
        QTimer::singleShot(5000, dialog, [dialog] { dialog->done(99); });
    }
    static void Click(QWidget* w, QPoint at)
    {
        Mouse(w, QEvent::MouseMove, at, Qt::NoButton);
        Mouse(w, QEvent::MouseButtonPress, at);
        Mouse(w, QEvent::MouseButtonRelease, at);
        QCoreApplication::processEvents();
    }

    SkinTestFolder folder;
    CLanguageManager language;
};

TEST_F(SkinWindows, CaptionButtonsFollowTheStyleFlags)
{
    const struct
    {
        unsigned style;
        bool close, maxMin;
        int maxState, minState;
    } cases[] = {
        {0, false, false, 0, 0},
        {kStyleSysMenu, true, false, 0, 0},
        {kStyleSysMenu | kStyleMinimizeBox, true, true, CSysButton::Disabled, CSysButton::Normal},
        {kStyleSysMenu | kStyleMaximizeBox, true, true, CSysButton::Normal, CSysButton::Disabled},
        {kStyleSysMenu | kStyleMinimizeBox | kStyleMaximizeBox, true, true, 0, 0},
    };
    for (const auto& c : cases) {
        CDBFrame frame(c.style);
        EXPECT_EQ(frame.Buttons().HasClose(), c.close) << c.style;
        EXPECT_EQ(frame.Buttons().HasMaxMin(), c.maxMin) << c.style;
        EXPECT_EQ(frame.ToolTipFor(kCmdClose).isEmpty(), !c.close);
        if (c.maxMin) {
            EXPECT_EQ(frame.Buttons().MaxButton().GetState(), c.maxState) << c.style;
            EXPECT_EQ(frame.Buttons().MinButton().GetState(), c.minState) << c.style;
        }
    }
    // The popup dialog always ends up with a system menu.
    CDBPopupDialog dialog("CTest", 0);
    dialog.show();
    EXPECT_TRUE(dialog.Style() & kStyleSysMenu);
    EXPECT_FALSE(dialog.Buttons().HasClose());
}

TEST_F(SkinWindows, FrameCaptionButtonsWorkByMouse)
{
    CDBFrame frame(kStyleSysMenu | kStyleMinimizeBox);
    frame.resize(400, 300);
    frame.show();
    // Close sits 12..45 pixels from the right edge, maximise 45..78.
    const QPoint maxButton(400 - 60, 10);
    Click(&frame, maxButton);
    EXPECT_EQ(frame.Buttons().ToggleCount(), 0) << "a disabled maximise button ignores the mouse";
    EXPECT_EQ(frame.Buttons().MaxButton().GetState(), CSysButton::Disabled);
    Click(&frame, QPoint(400 - 30, 10));
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.isVisible()) << "the close button closes the frame";
}

TEST_F(SkinWindows, PopupCloseButtonCancelsAndLabelsSitOnTheDialogFace)
{
    CDBPopupDialog dialog("CPlain");
    dialog.resize(300, 200);
    auto* label = new QLabel("static", &dialog);
    label->setGeometry(20, 60, 100, 20);
    QTimer::singleShot(0, [&] {
        const QImage shot = label->grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(95, 2)), QColor(243, 243, 249)) << "not the system face colour";
        // The close button's hit square lies 13..38 pixels from the right, 5..30 down.
        Click(&dialog, QPoint(300 - 25, 15));
    });
    FailSafe(&dialog);
    EXPECT_EQ(dialog.DoModal(), CDBDialog::kIdCancel);
}

TEST_F(SkinWindows, MaximiseMinimiseRestoreSwapsExactlyTwice)
{
    CDBFrame frame;
    frame.resize(400, 300);
    frame.show();
    const QRect normal = frame.geometry();
    frame.OnCommand(kCmdMaximize);
    EXPECT_EQ(frame.Buttons().MaxButton().GetCommandId(), kCmdRestore);
    EXPECT_EQ(frame.geometry(), frame.screen()->availableGeometry().adjusted(-1, -1, 1, 1));
    EXPECT_EQ(frame.ToolTipFor(kCmdRestore), QString("Restore"));
    frame.OnCommand(kCmdMinimize);
    frame.OnCommand(kCmdRestore);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.Buttons().ToggleCount(), 2);
    EXPECT_EQ(frame.Buttons().MaxButton().GetCommandId(), kCmdMaximize);
    EXPECT_EQ(frame.geometry(), normal);
}

TEST_F(SkinWindows, CaptionDoubleClickMaximisesAndRestoresFrameAndPopup)
{
    CDBFrame frame;
    CDBPopupDialog dialog("CPlain", kStyleSysMenu | kStyleMinimizeBox | kStyleMaximizeBox);
    for (QWidget* window : {static_cast<QWidget*>(&frame), static_cast<QWidget*>(&dialog)}) {
        window->resize(400, 300);
        window->show();
    }
    for (auto [window, buttons, caption] :
         {std::tuple<QWidget*, CCaptionButtons*, QRect>{&frame, &frame.Buttons(), frame.CaptionStrip()},
          std::tuple<QWidget*, CCaptionButtons*, QRect>{&dialog, &dialog.Buttons(), dialog.CaptionStrip()}}) {
        ASSERT_FALSE(caption.isEmpty());
        const QRect normal = window->geometry();
        const QPoint onCaption = caption.center() - QPoint(caption.width() / 4, 0);
        Mouse(window, QEvent::MouseButtonDblClick, onCaption);
        EXPECT_EQ(buttons->MaxButton().GetCommandId(), kCmdRestore);
        EXPECT_EQ(window->geometry(), window->screen()->availableGeometry().adjusted(-1, -1, 1, 1));
        Mouse(window, QEvent::MouseButtonDblClick, onCaption);
        EXPECT_EQ(buttons->MaxButton().GetCommandId(), kCmdMaximize);
        EXPECT_EQ(window->geometry(), normal);
        Mouse(window, QEvent::MouseButtonDblClick, onCaption, Qt::RightButton);
        EXPECT_EQ(buttons->ToggleCount(), 2) << "a right double click does nothing";
    }
}

TEST_F(SkinWindows, LanguageEventRetranslatesFrameAndDialogs)
{
    Packs("[String]\n64100=关闭\n[CTest]\nTitle=标题\n1014=文本\n[Common]\n1=确定\n",
          "[String]\n64100=Close window\n[CTest]\nTitle=Title\n1014=Text\n");
    CDBFrame frame;
    EXPECT_EQ(frame.TitlePicture().GetWidth(), 100) << "the SC picture";
    EXPECT_EQ(frame.ToolTipFor(kCmdClose), QString("关闭"));

    CDBPopupDialog dialog("CTest");
    auto* text = new QLabel("built-in", &dialog);
    auto* ok = new CCommonButton(&dialog);
    auto* other = new QLabel("kept", &dialog);
    SetControlId(text, 1014);
    SetControlId(ok, 1);
    SetControlId(other, 7);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QString("标题"));
    EXPECT_EQ(text->text(), QString("文本"));
    EXPECT_EQ(ok->text(), QString("确定")) << "the common section fills in";
    EXPECT_EQ(other->text(), QString("kept"));

    ASSERT_EQ(language.SetCurSel(1), 1);
    frame.show();
    SendMessageToThreadWindows(kLanguageChangedEvent);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.TitlePicture().GetWidth(), 140) << "the ENG title picture";
    EXPECT_EQ(frame.ToolTipFor(kCmdClose), QString("Close window"));
    EXPECT_EQ(dialog.windowTitle(), QString("Title"));
    EXPECT_EQ(text->text(), QString("Text"));
    EXPECT_EQ(dialog.ToolTipFor(kCmdClose), QString("关闭窗口")) << "popup caption tooltips stay fixed";
}

TEST_F(SkinWindows, DialogRecordsItsTextsWhenTranslationIsOff)
{
    Packs("", "");
    SetTranslateSwitch(false);
    CDBPopupDialog dialog("CRecord");
    dialog.setWindowTitle("登录");
    auto* label = new QLabel("用户", &dialog);
    SetControlId(label, 1001);
    dialog.show();
    std::string title, label1001;
    language.GetKeyString("CRecord", "Title", title);
    language.GetItemString("CRecord", 1001, label1001);
    EXPECT_EQ(title, "登录");
    EXPECT_EQ(label1001, "用户");
    ASSERT_EQ(language.SetCurSel(1), 1);
    CDBPopupDialog english("CRecord2");
    english.setWindowTitle("Log in");
    english.show();
    EXPECT_EQ(language.GetKeyString("CRecord2", "Title", title), 0) << "only the first Chinese pack records";
}

TEST_F(SkinWindows, MessageBoxTimeOuts)
{
    CMessageBox quick("gone at once", 0x40, 0);
    EXPECT_EQ(quick.DoModal(), CDBDialog::kIdCancel);

    CMessageBox waiting("waits", 0x21, CMessageBox::kNoTimeout);
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(waiting.isVisible());
        EXPECT_FALSE(waiting.IsTimerActive()) << "-1 never closes by itself";
        EXPECT_TRUE(waiting.CancelButton()->isVisible());
        waiting.OkButton()->click();
    });
    EXPECT_EQ(waiting.DoModal(), CDBDialog::kIdOk);
}

TEST_F(SkinWindows, EnterAndEscapeActAsOkAndCancel)
{
    const std::pair<int, int> keys[] = {{Qt::Key_Return, CDBDialog::kIdOk},
                                        {Qt::Key_Enter, CDBDialog::kIdOk},
                                        {Qt::Key_Escape, CDBDialog::kIdCancel}};
    for (auto [key, expected] : keys) {
        CMessageBox box("question", 0x21, CMessageBox::kNoTimeout);
        QTimer::singleShot(0, [&box, key = key] {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(&box, &press);
        });
        FailSafe(&box);
        EXPECT_EQ(box.DoModal(), expected) << key;

        CDBPopupDialog dialog("CPlain");
        QTimer::singleShot(0, [&dialog, key = key] {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &press);
        });
        FailSafe(&dialog);
        EXPECT_EQ(dialog.DoModal(), expected) << key;
    }
}

TEST_F(SkinWindows, MessageBoxGrowsForLongTextAndCentresButtons)
{
    CMessageBox shortBox("OK?", 0x40, CMessageBox::kNoTimeout);
    shortBox.show();
    const int shortWidth = shortBox.width();
    EXPECT_FALSE(shortBox.CancelButton()->isVisible());
    const QRect client = shortBox.ClientRect();
    EXPECT_NEAR(shortBox.OkButton()->geometry().center().x(), client.center().x(), 1);

    CMessageBox longBox(QString("word ").repeated(120), 0x21, CMessageBox::kNoTimeout);
    longBox.show();
    EXPECT_GT(longBox.width(), shortWidth);
    EXPECT_NEAR(longBox.width(), 500, 10) << "about 500 pixels wide";
    const QLabel* text = longBox.TextControl();
    const QRect needed =
        QFontMetrics(text->font())
            .boundingRect(QRect(0, 0, text->width(), 100000), Qt::TextWordWrap, text->text());
    EXPECT_GE(text->height(), needed.height()) << "the whole text shows";
    const QRect buttons = longBox.ClientRect();
    EXPECT_EQ(longBox.OkButton()->geometry().right() + 1, buttons.left() + buttons.width() / 2 - 30);
    EXPECT_EQ(longBox.CancelButton()->geometry().left(), buttons.left() + buttons.width() / 2 + 30);
}

// Collects the results that self-closing notices report.
class ResultOwner : public QWidget
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == AutoDialogResultEvent::kType) {
            results.push_back(static_cast<AutoDialogResultEvent*>(e)->Result());
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<unsigned> results;
};

TEST_F(SkinWindows, SelfClosingNoticeReportsItsOutcome)
{
    ResultOwner owner;
    // Kind 0: no button, ends only by its timer and reports Cancel.
    QPointer<CAutoDialog> timed = CAutoDialog::Show(0, "bye", &owner, 0);
    EXPECT_FALSE(timed->OkButton()->isVisible());
    EXPECT_FALSE(timed->CancelButton()->isVisible());
    for (int i = 0; i < 20 && timed; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timed.isNull()) << "deletes itself once closed";
    EXPECT_EQ(owner.results, std::vector<unsigned>{2});

    owner.results.clear();
    QPointer<CAutoDialog> asked = CAutoDialog::Show(60, "join?", &owner, 2);
    EXPECT_TRUE(asked->CancelButton()->isVisible());
    asked->OkButton()->click();
    QPointer<CAutoDialog> closed = CAutoDialog::Show(60, "note", &owner, 1);
    EXPECT_FALSE(closed->CancelButton()->isVisible());
    closed->OnCommand(kCmdClose);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner.results, (std::vector<unsigned>{1, 2})) << "the close button goes the Cancel way";

    auto* gone = new ResultOwner;
    QPointer<CAutoDialog> orphan = CAutoDialog::Show(60, "orphan", gone, 1);
    delete gone;
    orphan->OkButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(orphan.isNull()) << "still closes without an owner";
}

TEST_F(SkinWindows, AboutBoxClosesOnAnyLeftClick)
{
    CAboutDlg about;
    QTimer::singleShot(0, [&] {
        Mouse(&about, QEvent::MouseButtonRelease, QPoint(100, 100), Qt::RightButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(about.isVisible()) << "a right click leaves it open";
        Mouse(&about, QEvent::MouseButtonPress, QPoint(200, 150));
        Mouse(&about, QEvent::MouseButtonRelease, QPoint(200, 150));
    });
    EXPECT_EQ(about.DoModal(), CDBDialog::kIdCancel);
}

TEST_F(SkinWindows, MenuItemsAreCutMeasuredOnceAndRestored)
{
    CSkinMenu painter;
    QMenu menu;
    QAction* longItem = menu.addAction(QString(130, QChar('m')));
    menu.addSeparator();
    QAction* plain = menu.addAction("Open\tCtrl+O");
    painter.Attach(&menu);
    painter.OnInitMenuPopup(&menu);
    EXPECT_EQ(painter.RecordCount(), 3);
    painter.OnInitMenuPopup(&menu);
    EXPECT_EQ(painter.RecordCount(), 3) << "an item already converted is left alone";
    EXPECT_EQ(longItem->text(), QString(124, QChar('m')) + "...");
    painter.OnUnInitMenuPopup(&menu);
    EXPECT_EQ(painter.RecordCount(), 0);
    EXPECT_EQ(longItem->text().size(), 127) << "after closing the item holds the cut text";
    EXPECT_EQ(plain->text(), QString("Open\tCtrl+O"));

    const QFontMetrics metrics(menu.font());
    EXPECT_EQ(CSkinMenu::MeasureItem("", true, metrics), QSize(10, 5));
    const QSize item = CSkinMenu::MeasureItem("Open", false, metrics);
    EXPECT_EQ(item.width(), metrics.size(Qt::TextSingleLine, "Open").width() + 39);
    EXPECT_EQ(item.height(), std::max(16, metrics.height()) + 6);
    EXPECT_EQ(CSkinMenu::MeasureItem("", false, metrics).width(), 10);
}

TEST_F(SkinWindows, MenuTranslatesByCommandIds)
{
    Packs("[MainFrameMenu]\n32771=打开\n32772p=视图\n", "");
    QMenu menu;
    QAction* open = menu.addAction("Open");
    open->setData(32771);
    QMenu* view = menu.addMenu("View");
    view->addSeparator();
    QAction* one = view->addAction("One picture");
    one->setData(32772);
    ASSERT_TRUE(TranslateMenu(language, "MainFrameMenu", &menu));
    EXPECT_EQ(open->text(), QString("打开"));
    EXPECT_EQ(view->menuAction()->text(), QString("视图"))
        << "a popup is keyed by its first command after a separator";
    EXPECT_EQ(one->text(), QString("One picture"));
    EXPECT_FALSE(TranslateMenu(language, "MainFrameMenu", nullptr));
}

TEST_F(SkinWindows, MenuItemPaintingUsesTheSkinColours)
{
    QImage image(200, 24, QImage::Format_RGB32);
    QPainter p(&image);
    CSkinMenu::DrawItem(p, image.rect(), "Left\tRight", {});
    EXPECT_EQ(image.pixel(5, 12), CSkinMenu::kColumn);
    EXPECT_EQ(image.pixel(190, 2), CSkinMenu::kBackground);
    CSkinMenu::ItemState selected;
    selected.selected = true;
    CSkinMenu::DrawItem(p, image.rect(), "Left", selected);
    EXPECT_EQ(image.pixel(0, 0), CSkinMenu::kSelectionFrame);
    EXPECT_EQ(image.pixel(5, 2), CSkinMenu::kSelection);
    p.end();
}

TEST_F(SkinWindows, BitmapButtonCaptionFaceAndHover)
{
    CCommonButton button;
    EXPECT_EQ(button.height(), 24) << "keeps its width and takes the picture's height";
    button.setText("Two%slines");
    EXPECT_EQ(button.DisplayText(), QString("Two\nlines"));
    EXPECT_EQ(button.ToolTipText(), QString("Two lines"));
    button.setText("100% %n %x");
    EXPECT_EQ(button.DisplayText(), QString("100% %n %x")) << "no other sequence is interpreted";

    using B = CBmpButton;
    const struct
    {
        bool check, enabled, checked, down, hover;
        B::Face face;
    } faces[] = {
        {false, false, false, true, true, B::FaceDisabled}, {false, true, false, true, true, B::FacePressed},
        {false, true, false, false, true, B::FaceHover},    {false, true, false, false, false, B::FaceNormal},
        {true, true, true, false, true, B::FacePressed},    {true, true, false, true, true, B::FaceNormal},
        {true, false, true, false, false, B::FaceDisabled},
    };
    for (const auto& f : faces)
        EXPECT_EQ(B::ChooseFace(f.check, f.enabled, f.checked, f.down, f.hover), f.face);

    button.resize(30, 24);
    button.setText("a caption far too long for thirty pixels");
    button.show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.IsHover());
    button.grab();
    EXPECT_TRUE(button.IsTextCut());
    button.hide();
    EXPECT_FALSE(button.IsHover()) << "hiding clears the hover face";
}

TEST_F(SkinWindows, EditAndGroupBoxLook)
{
    CDBEdit edit;
    EXPECT_EQ(edit.BackgroundColour(), QColor(Qt::white));
    edit.setReadOnly(true);
    EXPECT_EQ(edit.BackgroundColour(), QColor(239, 235, 239));
    edit.setReadOnly(false);
    edit.setEnabled(false);
    EXPECT_EQ(edit.BackgroundColour(), QColor(239, 235, 239));
    edit.setEnabled(true);
    edit.resize(80, 24);
    const QImage shot = edit.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(0, 10)), QColor(123, 158, 189));
    EXPECT_EQ(QColor(shot.pixel(1, 10)), QColor(Qt::white));

    CDBStatic group("Server");
    group.resize(200, 100);
    const QRect title = group.TitleRect();
    EXPECT_EQ(title.topLeft(), QPoint(20, 5));
    const QImage box = group.grab().toImage();
    const int frameTop = title.height() / 2 + 5;
    EXPECT_EQ(QColor(box.pixel(100, frameTop)), QColor(123, 158, 189)) << "frame line right of the title";
    EXPECT_NE(QColor(box.pixel(title.left() + 1, frameTop)), QColor(123, 158, 189))
        << "hidden behind the title";
}

TEST_F(SkinWindows, NoticeLayoutAndRestart)
{
    const QRect oneLine = CNoticeDlg::LayoutText(QSize(100, 14), QSize(268, 142));
    EXPECT_EQ(oneLine, QRect((268 - 100) / 2, 74, 100, 14));
    const QRect wrapped = CNoticeDlg::LayoutText(QSize(400, 14), QSize(268, 142));
    EXPECT_EQ(wrapped.size(), QSize(160, 14 * 3)) << "one extra line per full 160 pixels";
    EXPECT_EQ(CNoticeDlg::PlaceWindow(QSize(268, 142), QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)),
              QPoint(1920 - 25 - 268, 1040 - 5 - 142));

    ShowNotice("first", 2);
    CNoticeDlg& notice = NoticeWindow();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.DrawPicture(7), 218);
    ShowNotice("second", 1);
    EXPECT_EQ(notice.TextControl()->text(), QString("second"));
    EXPECT_TRUE(notice.HideTimer().isActive());
    EXPECT_GT(notice.HideTimer().remainingTime(), 2000) << "restarted from the second notice";
    DestroyNoticeWindow();
}

// A notice's words show whole: a short one on one line, a long one wrapped
// into the column with room for every line it takes.
TEST_F(SkinWindows, NoticeTextsShowWhole)
{
    for (const char* text :
         {"Chat view", "Normal view", "聊天视图", "聊天檢視", "Recording the conference",
          "全螢幕：按 Esc 離開", "A notice that runs well past the width of one column of text"}) {
        SCOPED_TRACE(text);
        ShowNotice(QString::fromUtf8(text), 1);
        const QLabel* label = NoticeWindow().TextControl();
        const QFontMetrics metrics(label->font());
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every line it wraps into shows";
        if (metrics.horizontalAdvance(label->text()) < 160)
            EXPECT_EQ(label->heightForWidth(label->width()), label->heightForWidth(QWIDGETSIZE_MAX))
                << "on one line";
        EXPECT_LE(label->geometry().bottom(), NoticeWindow().height());
    }
    DestroyNoticeWindow();
}

TEST(SkinWindowGeometry, MaximisedRoundedAndResizeEdges)
{
    App();
    EXPECT_EQ(MaximisedGeometry(QRect(0, 0, 1920, 1040)), QRect(-1, -1, 1922, 1042));
    QWidget window;
    window.resize(100, 50);
    const QMargins grab(4, 4, 4, 4);
    EXPECT_EQ(FrameCursor(FrameEdgesAt(&window, QPoint(1, 1), grab)), Qt::SizeFDiagCursor);
    EXPECT_EQ(FrameCursor(FrameEdgesAt(&window, QPoint(98, 48), grab)), Qt::SizeFDiagCursor);
    EXPECT_EQ(FrameCursor(FrameEdgesAt(&window, QPoint(98, 1), grab)), Qt::SizeBDiagCursor);
    EXPECT_EQ(FrameCursor(FrameEdgesAt(&window, QPoint(50, 48), grab)), Qt::SizeVerCursor);
    EXPECT_EQ(FrameCursor(FrameEdgesAt(&window, QPoint(0, 25), grab)), Qt::SizeHorCursor);
    EXPECT_EQ(FrameCursor(FrameEdgesAt(&window, QPoint(50, 25), grab)), Qt::ArrowCursor);
    const QRegion r = RoundedRegion(QSize(100, 50), 6);
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_TRUE(r.contains(QPoint(50, 0)));
    EXPECT_TRUE(r.contains(QPoint(3, 3)));
    EXPECT_FALSE(r.contains(QPoint(99, 49)));
}

} // namespace
