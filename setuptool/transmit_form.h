#pragma once
// The progress window of a read or a write. Closing it, however caused,
// ends the transfer: the onClose given runs exactly once (it clears the
// in-progress flags and stops the network tick). A close asked before the
// window is up still counts: Run() then returns at once.
#include <QDialog>

#include <functional>

class QProgressBar;

namespace falbrek {

struct SetupState;

class TransmitForm : public QDialog {
    Q_OBJECT
public:
    TransmitForm(SetupState& s, std::function<void()> onClose, QWidget* parent = nullptr);

    // The bar's maximum: 60 on the network, the block count on the line.
    void FormLoad(bool network, int blockCount);
    // Shows the window modally until it is closed.
    void Run();
    // Ends the transfer window (shown or not yet).
    void Close();
    bool Closed() const { return closed_; }

    QProgressBar* Progress = nullptr;

    void done(int r) override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ended();

    SetupState& s_;
    std::function<void()> onClose_;
    bool closed_ = false;
};

} // namespace falbrek
