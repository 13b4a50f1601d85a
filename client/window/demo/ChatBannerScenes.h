#pragma once
#include <QString>

// Sets up one of the scenes "chat", "banner", "banner-settings", "menubar" and
// "status-bar", which writes its screenshot to `out` and ends the event loop;
// 0 when set up, -1 for another scene's name.
int RunChatBannerScene(const QString& scene, const QString& out);
