// Feeds arbitrary bytes to the whiteboard as a recorded record's payload
// (first byte even) or as one drawing object's data (first byte odd, the
// second its type), and draws what it made.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "DrawObj.h"
#include "WBFrame.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "whiteboard_fuzz";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void Exercise(TDrawObj& obj, std::span<const uint8_t> data)
{
    obj.Load(data);
    std::vector<uint8_t> saved(obj.Save({}));
    obj.Save(saved);
    obj.GetBoundRect();
    obj.HitTest({5, 5});
    obj.IntersectsRect({0, 0, 64, 64});
    obj.HitHandle({0, 0});
    obj.GetHandleCursor(3);
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    obj.Draw(painter);
    obj.DrawScaled(painter, 400, 100);
    obj.DrawScaled(painter, 25, 100);
    obj.DrawHandlesScaled(painter, 200, 100);
    obj.MoveHandle(data.empty() ? 0 : data[0] % 9, INT32_MAX, INT32_MIN);
    obj.Offset(INT32_MIN, INT32_MAX);
    obj.GetBoundRect();
    obj.Draw(painter);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    App();
    if (size < 2)
        return 0;
    if (data[0] & 1) {
        if (auto obj = TDrawObj::Create(data[1], 1))
            Exercise(*obj, std::span<const uint8_t>(data + 2, size - 2));
        return 0;
    }
    TWBFrame frame(nullptr);
    frame.resize(200, 150);
    frame.ParseBoardData(data + 1, size - 1);
    if (TWBView* page = frame.Manager().CurrentPage()) {
        QImage image(200, 150, QImage::Format_RGB32);
        QPainter painter(&image);
        page->Render(painter, QRect(0, 0, 200, 150));
    }
    return 0;
}
