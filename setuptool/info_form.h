#pragma once
// The about box of Information(&A).
#include <QDialog>

namespace falbrek {

struct SetupState;

class InfoForm : public QDialog {
    Q_OBJECT
public:
    explicit InfoForm(SetupState& s, QWidget* parent = nullptr);
    void FormLoad();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    SetupState& s_;
};

} // namespace falbrek
