#pragma once
// What the remote-setup dialog needs of the main window: its wait box. The
// main window installs its host; without one no wait runs.
#include <string>

class RemoteSetupHost {
public:
    virtual ~RemoteSetupHost() = default;
    // A wait of one step with the text and the box's remote-setup kind.
    virtual void StartSetupWait(const std::string& text) = 0;
    // True while a wait of the box runs (it expects steps).
    virtual bool SetupWaitRunning() = 0;
    // One step of the wait that runs, with the text the box shows.
    virtual void StepSetupWait(const std::string& text) = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedRemoteSetupHost : public RemoteSetupHost {
public:
    void StartSetupWait(const std::string& /*text*/) override {}
    bool SetupWaitRunning() override { return false; }
    void StepSetupWait(const std::string& /*text*/) override {}
};

// Null restores the default host. The host must outlive its installation.
void SetRemoteSetupHost(RemoteSetupHost* host);
RemoteSetupHost& GetRemoteSetupHost();
