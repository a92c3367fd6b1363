#pragma once
// The search control panel: created once at start-up as a child window of
// the main window; the wall's command 32861 shows it.
#include <QWidget>

class CSearchControl : public QWidget {
public:
    explicit CSearchControl(QWidget* parent = nullptr);
};
