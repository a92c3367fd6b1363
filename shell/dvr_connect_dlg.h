#pragma once
// The connect-progress dialog (147): connects the recorders it is given one
// after the other on a worker thread, shows per recorder how far it got,
// and once at least one logged in places the cameras of its connected
// recorders on the free tiles of the wall and picks the smallest split that
// shows every tile in use.
//
// Threads: the dialog, its timers and the placement run on the UI thread.
// The worker only connects and polls; it hands every text and caption to
// the UI thread and stops at the next poll or recorder when asked. It keeps
// what it needs in a state of its own, so a worker still inside a connect
// when the dialog goes finishes safely on its own.
//
// Like the other windows of this folder that reach the site tree, it has no
// Q_OBJECT.
#include <QBasicTimer>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CCameoPanel;
class SkinButton;
class VXItemDVR;

// What the dialog needs of the windows around it. The default answers from
// the main window when there is one (and no wall or recorder list without).
class DVRConnectHost {
public:
    virtual ~DVRConnectHost() = default;
    virtual CCameoPanel* CameoPanel();
    virtual int GetSplitCount();
    // Lays the wall out again at its size (mode -1, next page).
    virtual void RelayoutWall();
    virtual void SetSplitMode(int mode, int nextPage, int restore);
    // The recorder-list dialog: whether it exists and is in its list mode;
    // hiding it; the caption of its Connect button 1144.
    virtual bool DvrListExists();
    virtual bool DvrListInListMode();
    virtual void HideDvrList();
    virtual void SetDvrListConnectCaption(const QString& caption);
    // Brings the main window to the front and gives it the focus.
    virtual void ActivateMainWindow();
    virtual void RedrawAll();
    virtual std::string LanguageText(const char* key);
    // The program's current font face.
    virtual QString FontFace();
    // Ends with a separator.
    virtual std::string InstallDir();
};

class CDVRConnectDlg : public QDialog {
public:
    static constexpr int kDialogId = 147;
    static constexpr int kCloseButton = 1034;
    static constexpr int kAllCameraButton = 1035;
    static constexpr int kTimerAnimation = 0;   // 100 ms
    static constexpr int kTimerPlacement = 1;   // 500 ms, once
    static constexpr int kPollMs = 30;
    static constexpr int kPollLimit = 2000;      // polls after the first
    static constexpr int kAnimationFrames = 8;
    static constexpr int kFrameSize = 40;
    static constexpr int kHeadingChars = 26;
    static constexpr const char* kExcessive = "Excessive connected.";
    static constexpr const char* kDisconnectCaption = "Disconnect";

    explicit CDVRConnectDlg(QWidget* parent = nullptr);
    ~CDVRConnectDlg() override;

    // The dialog that is open (null when none).
    static CDVRConnectDlg* Current();

    // The whole run for a caller: a dialog over the recorders with the two
    // options, run modally; returns how it ended once it has closed.
    static int Run(QWidget* parent, const std::vector<VXItemDVR*>& recorders, int alreadyConnectedCounts,
                   int showAllCameras, DVRConnectHost* host = nullptr);

    // Before DoModal. The host must outlive the dialog; null: the default.
    void SetHost(DVRConnectHost* host);
    // The dialog does not own the items; they outlive it.
    void AddDvr(VXItemDVR* item);
    // A recorder already connected reports success and counts as one.
    void SetAlreadyConnectedCounts(int on) { m_alreadyConnectedCounts = on; }
    // 0: the all-cameras button stays hidden.
    void SetShowAllCameras(int on) { m_showAllCameras = on; }

    int DoModal();
    bool OnInitDialog();
    void LoadSkin(const std::string& folder);

    // The two commands.
    void OnBnClickedAllCameraView();
    void OnBnClickedCancel();

    // What the dialog shows.
    std::string GetHeadingText() const { return m_heading; }
    std::string GetStatusText() const { return m_status; }
    SkinButton* CloseButton() const { return m_close; }
    SkinButton* AllCameraButton() const { return m_allCamera; }
    int WorkerFinished() const { return m_workerFinished; }
    bool TimerRunning(int id) const;

    // Tests: every status line as it is shown (UI thread), with the heading.
    using StatusHook = std::function<void(const std::string& heading, const std::string& status)>;
    static void SetStatusHookForTests(StatusHook hook);

    // The split mode that shows tiles 0 to highest.
    static int SplitModeFor(int highest);

protected:
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

public:
    void done(int result) override;

private:
    struct Work;
    static void ConnectThread(std::shared_ptr<Work> work);

    // UI thread: the worker's hand-overs.
    void ShowStatus(const std::string& text, int index);
    void FinishSuccess();
    void FinishFailure();
    void MarkWorkerDone() { m_workerFinished = 1; }

    void DrawContents(QPainter& p);
    void DrawAnimation(QPainter& p, bool advance);
    // Asks the worker to stop and waits for it a bounded time.
    void stopWorker(bool disconnectAfter);
    std::string text(const char* key);

    DVRConnectHost m_defaultHost;
    DVRConnectHost* m_host = &m_defaultHost;
    int m_alreadyConnectedCounts = 0;
    QImage m_background;
    QImage m_animation;
    std::vector<VXItemDVR*> m_recorders;
    std::shared_ptr<Work> m_work;
    std::thread m_worker;
    SkinButton* m_allCamera;
    SkinButton* m_close;
    int m_showAllCameras = 1;
    int m_workerFinished = 0;
    std::string m_heading;
    std::string m_status;

    QBasicTimer m_timers[2];
    bool m_ending = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
