#pragma once
// A serial port in place of the communications control: COM1..COM4 opened
// raw at 115200 8-N-1 (or a settings string "baud,parity,data,stop" such as
// "115200,n,8,1"), buffers flushed, bytes waiting, one write, and a readable
// event on the thread that owns the port (the UI thread).
//
// COM n is the device named by the environment variable VX_COM<n> when it is
// set, else /dev/ttyS<n-1>.
#include <QObject>

#include <string>

class QSocketNotifier;

namespace vx::serial {

std::string DevicePath(int port);

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    void SetCommPort(int port) { port_ = port; }
    int CommPort() const { return port_; }

    // Takes a settings string for this and the next opens; false with the
    // description in *error when it is refused (nothing changes then).
    bool SetSettings(const std::string& settings, std::string* error);
    std::string Settings() const;

    // Opens the current port's device; false with a description when the
    // device is missing, busy or no terminal.
    bool Open(std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    void FlushInput();
    void FlushOutput();
    // Bytes in the input buffer; 0 when closed.
    int BytesWaiting() const;
    // Writes all bytes with one call (finishing a partial write); false when
    // closed or the line refused them.
    bool Write(const std::string& bytes);
    // Everything in the input buffer now.
    std::string ReadAll();

signals:
    // Input has arrived. Not raised again while a receiver of it runs (a
    // message box it shows cannot bring the next bytes in under it); bytes
    // that came meanwhile raise it once it returns.
    void readable();

private:
    bool apply();
    void onActivated();

    int port_ = 1;
    int fd_ = -1;
    int baud_ = 115200;
    char parity_ = 'n';
    int dataBits_ = 8;
    int stopBits_ = 1;
    QSocketNotifier* notifier_ = nullptr;
    bool inEvent_ = false;
};

} // namespace vx::serial
