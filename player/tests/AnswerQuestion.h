#pragma once
#include "PlayerMessageBox.h"

#include <QApplication>
#include <QTimer>
#include <functional>

// Acts on the next question box once its modal loop runs.
inline void OnNextQuestion(std::function<void(ostrel::CMessageBox&)> act)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* box = dynamic_cast<ostrel::CMessageBox*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(*box);
        }
    });
    poll->start(5);
}
