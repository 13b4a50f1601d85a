#pragma once
#include <QString>

// The video area with its video windows for window_demo (scripts/screenshots.sh).
bool IsVideoAreaScene(const QString& scene);
int RunVideoAreaScene(const QString& scene, const QString& out);

// The whole conference window, as the client shows it after the login, with
// its notification-area menu open or after a recording ended on a full disk.
bool IsMainFrameScene(const QString& scene);
int RunMainFrameScene(const QString& scene, const QString& out);
