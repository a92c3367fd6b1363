#pragma once
// The program log of the live client and the debug trace.
//
// The main window owns one ProgramLog: it marks the start and the end of the
// run, and the recorder connections hand it one record per protocol event
// (login, model, camera count, disconnect ...). Records go to the log file
// "Orvanta.log" in the folder given to Start, one line each with the local
// time; a file over 4 MiB at start is kept as "Orvanta.log.1" and a new one
// begun. Texts from outside (names, IDs) cannot break a line: control bytes
// are written as '?'. No record ever carries a password.
//
// The debug trace takes the per-packet texts of the connections; it keeps
// nothing (tests may watch it).
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace vx {

// Record texts. The formats are for FormatLogMessage.
inline constexpr char kLogStartProgram[] = "---- Start Program ----";
inline constexpr char kLogEndProgram[] = "---- End Program ----";
inline constexpr char kLogConnect[] = "Connect";
inline constexpr char kLogDisconnect[] = "Disconnect";
inline constexpr char kLogPeerEnded[] = "Receive disconnect command from server";
inline constexpr char kLogLoginId[] = "Login ID : %s";   // the ID only
inline constexpr char kLogModel[] = "Model : ";           // followed by the model's name
inline constexpr char kLogUnknownModel[] = "Unknown DVR Model ID %d";
inline constexpr char kLogCameraCount[] = "Number of camera : %d";
inline constexpr char kLogCodecVersion[] = "Codec Ver %d %d";
inline constexpr char kLogOtherPacket[] = "Other Packet : %x";

// Debug trace texts.
inline constexpr char kTracePacket[] = "Packet - %02x - %d";
inline constexpr char kTraceLiveOffset[] = "Live Data Offset Error %d != %d";
inline constexpr char kTraceLiveAudioSize[] = "Live Audio Data Size Error... %d > %d";
inline constexpr char kTraceBatchOverflow[] = "Buffer Overflow!!   Buffer Size = 50    Write Size = %d";

struct ProgramLogRecord {
    std::string recorderName;      // empty for the start and end marks
    std::string message;           // at most ProgramLog::kMaxMessage bytes
    std::string recorderAddress;   // empty for the marks
    int kind = 0;                  // always 0
    int peerIndex = 0;             // socket-engine peer index; 0 for the marks
    int treeIndex = 0;             // index of the recorder's tree item; 0 for the marks
};

// printf into a text of at most ProgramLog::kMaxMessage bytes (longer output
// is cut).
std::string FormatLogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatLogMessageV(const char* format, std::va_list args);

// A record of one recorder's event with a formatted message.
std::unique_ptr<ProgramLogRecord> MakeLogRecord(std::string_view recorderName,
                                                std::string_view recorderAddress, int peerIndex,
                                                int treeIndex, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The line the log file gets for a record (without the line end).
std::string FormatLogLine(const ProgramLogRecord& record, const SYSTEMTIME& time);

class ProgramLog {
public:
    static constexpr std::size_t kMaxMessage = 259;
    static constexpr const char* kFileName = "Orvanta.log";
    static constexpr long kRotateBytes = 4L * 1024 * 1024;

    ProgramLog() = default;
    // Ends the log ("---- End Program ----").
    ~ProgramLog();
    ProgramLog(const ProgramLog&) = delete;
    ProgramLog& operator=(const ProgramLog&) = delete;

    // Keeps the folder (a Windows or native path; the install folder) and
    // adds "---- Start Program ----".
    void Start(std::string_view folder);
    // Adds "---- End Program ----".
    void End();
    // Takes the record; a message over kMaxMessage bytes is cut. Null is
    // ignored. Any thread.
    void Add(std::unique_ptr<ProgramLogRecord> record);

    std::string Folder() const;
    // The log file; empty before Start.
    std::string FilePath() const;

private:
    void write(const ProgramLogRecord& record);

    mutable std::mutex lock_;   // guards everything below and the file writes
    std::string folder_;
    std::string file_;
    std::FILE* out_ = nullptr;
};

// Tests: while a sink is set, every ProgramLog hands its records to it
// instead of its file. An empty sink restores the files.
using ProgramLogSink = std::function<void(const ProgramLogRecord&)>;
void SetProgramLogSinkForTests(ProgramLogSink sink);

// The debug trace: does nothing unless a test sink is set.
void DebugTrace(std::string text);
void DebugTraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
using TraceSink = std::function<void(const std::string&)>;
void SetTraceSinkForTests(TraceSink sink);

} // namespace vx
