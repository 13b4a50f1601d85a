#pragma once
#include <QString>

class QApplication;

// The left panel's scenes of the window demo.
bool IsLeftPanelScene(const QString& scene);
int RunLeftPanelScene(QApplication& app, const QString& scene, const QString& out);
