/*
 * Turns program events into single text lines and appends them to a log file, and passes debug
 * texts to a watcher if one is set. A record goes through Add, which cuts its message and gives it
 * either to the sink or to write, where it is stamped, cleaned and flushed. The sinks are shared
 * by the whole process under g_sinkLock, while each ProgramLog guards its own file with lock_.
 * Neither mutex is recursive, so Add must not be called with lock_ held.
 */
#include "shell/program_log.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace vx {

namespace {

std::mutex g_sinkLock;
std::shared_ptr<const ProgramLogSink> g_logSink;   // guarded by g_sinkLock
std::shared_ptr<const TraceSink> g_traceSink;      // guarded by g_sinkLock
// Lets the trace functions return without locking or formatting when nobody watches.
std::atomic<bool> g_traceWatched{false};

// Returns a shared copy, so the sink runs outside the lock and stays alive even if another thread
// replaces it during the call.
std::shared_ptr<const ProgramLogSink> logSink() {
    std::lock_guard<std::mutex> lk(g_sinkLock);
    return g_logSink;
}

// Bytes below 0x20 and DEL would let a text from outside forge or split lines.
void appendSafe(std::string& out, std::string_view text) {
    for (char c : text) {
        // Plain char may be signed, and a byte such as 0xE9 would then compare as below 0x20.
        // Bytes from 0x80 up pass unchanged; "a\nb" becomes "a?b".
        auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
}

std::string joinFolder(std::string_view folder, std::string_view name) {
    std::string p(folder);
    if (!p.empty() && p.back() != '/' && p.back() != '\\')
        p += '/';
    p += name;
    return p;
}

} // namespace

std::string FormatLogMessageV(const char* format, std::va_list args) {
    if (!format)
        return {};
    char buf[ProgramLog::kMaxMessage + 1];
    // vsnprintf returns the length the full text would have had. For 300 bytes the buffer holds
    // 259 and a terminator, so the length is limited to 259 below.
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    if (n < 0)
        return {};
    return std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), ProgramLog::kMaxMessage));
}

std::string FormatLogMessage(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string s = FormatLogMessageV(format, args);
    va_end(args);
    return s;
}

std::unique_ptr<ProgramLogRecord> MakeLogRecord(std::string_view recorderName,
                                                std::string_view recorderAddress, int peerIndex,
                                                int treeIndex, const char* format, ...) {
    auto r = std::make_unique<ProgramLogRecord>();
    r->recorderName.assign(recorderName);
    r->recorderAddress.assign(recorderAddress);
    r->peerIndex = peerIndex;
    r->treeIndex = treeIndex;
    std::va_list args;
    va_start(args, format);
    r->message = FormatLogMessageV(format, args);
    va_end(args);
    return r;
}

// A record with any recorder field set gets a prefix: name A, address B, peer 3 and item 7 give
// "[A (B) peer 3 item 7] ". The start and end marks have none of these and get just the time and
// message.
std::string FormatLogLine(const ProgramLogRecord& record, const SYSTEMTIME& t) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u  ", unsigned(t.wYear),
                  unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                  unsigned(t.wSecond), unsigned(t.wMilliseconds));
    std::string line = stamp;
    bool fromRecorder = !record.recorderName.empty() || !record.recorderAddress.empty() ||
                        record.peerIndex != 0 || record.treeIndex != 0;
    if (fromRecorder) {
        line += '[';
        appendSafe(line, record.recorderName);
        line += " (";
        appendSafe(line, record.recorderAddress);
        char ids[48];
        std::snprintf(ids, sizeof ids, ") peer %d item %d] ", record.peerIndex, record.treeIndex);
        line += ids;
    }
    appendSafe(line, record.message);
    return line;
}

ProgramLog::~ProgramLog() {
    // Must come before the lock, because End reaches write, which takes lock_ itself.
    End();
    std::lock_guard<std::mutex> lk(lock_);
    if (out_)
        std::fclose(out_);
    out_ = nullptr;
}

// The inner block releases lock_ before Add is called, since write locks it again. With an empty
// folder file_ stays empty and write drops the records.
void ProgramLog::Start(std::string_view folder) {
    {
        std::lock_guard<std::mutex> lk(lock_);
        if (out_)
            std::fclose(out_);
        out_ = nullptr;
        folder_.assign(folder);
        file_ = folder_.empty() ? std::string() : paths::resolve(joinFolder(folder_, kFileName));
        if (!file_.empty()) {
            std::error_code ec;
            auto size = std::filesystem::file_size(file_, ec);
            // The size is checked here alone, so a file can grow past the limit during a run. A
            // missing file sets ec and skips the step; an earlier ".1" file is replaced.
            if (!ec && size > static_cast<std::uintmax_t>(kRotateBytes))
                std::filesystem::rename(file_, file_ + ".1", ec);
        }
    }
    auto r = std::make_unique<ProgramLogRecord>();
    r->message = kLogStartProgram;
    Add(std::move(r));
}

void ProgramLog::End() {
    auto r = std::make_unique<ProgramLogRecord>();
    r->message = kLogEndProgram;
    Add(std::move(r));
}

void ProgramLog::Add(std::unique_ptr<ProgramLogRecord> record) {
    if (!record)
        return;
    // Records filled in by hand have not been through FormatLogMessageV, so the limit is applied
    // here too.
    if (record->message.size() > kMaxMessage)
        record->message.resize(kMaxMessage);
    if (auto sink = logSink()) {
        (*sink)(*record);
        return;
    }
    write(*record);
}

void ProgramLog::write(const ProgramLogRecord& record) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::string line = FormatLogLine(record, now);
    line += '\n';
    // Stamping and formatting are done before this point; the lock covers the file state and keeps
    // lines from different threads whole.
    std::lock_guard<std::mutex> lk(lock_);
    if (file_.empty())
        return;   // not started: nowhere to write
    // The file is opened with the first record after Start. If that fails, out_ stays null and the
    // next record tries again.
    if (!out_) {
        out_ = std::fopen(file_.c_str(), "ab");
        if (!out_)
            return;   // a log that cannot be written must not stop the client
    }
    std::fwrite(line.data(), 1, line.size(), out_);
    // Hands each line to the system at once, so it is not lost in the stdio buffer if the program
    // crashes.
    std::fflush(out_);
}

std::string ProgramLog::Folder() const {
    std::lock_guard<std::mutex> lk(lock_);
    return folder_;
}

std::string ProgramLog::FilePath() const {
    std::lock_guard<std::mutex> lk(lock_);
    return file_;
}

void SetProgramLogSinkForTests(ProgramLogSink sink) {
    std::lock_guard<std::mutex> lk(g_sinkLock);
    g_logSink = sink ? std::make_shared<const ProgramLogSink>(std::move(sink)) : nullptr;
}

void DebugTrace(std::string text) {
    if (!g_traceWatched.load(std::memory_order_acquire))
        return;
    // The pointer is copied under the lock and called after it, so a sink may itself trace or
    // change the sink. It can be null if the sink was removed after the flag was read.
    std::shared_ptr<const TraceSink> sink;
    {
        std::lock_guard<std::mutex> lk(g_sinkLock);
        sink = g_traceSink;
    }
    if (sink)
        (*sink)(text);
}

void DebugTraceFormat(const char* format, ...) {
    // Checked before formatting, so an unwatched trace costs one atomic read here.
    if (!g_traceWatched.load(std::memory_order_acquire))
        return;
    std::va_list args;
    va_start(args, format);
    std::string s = FormatLogMessageV(format, args);
    va_end(args);
    DebugTrace(std::move(s));
}

void SetTraceSinkForTests(TraceSink sink) {
    std::lock_guard<std::mutex> lk(g_sinkLock);
    g_traceSink = sink ? std::make_shared<const TraceSink>(std::move(sink)) : nullptr;
    // Set inside the lock so that flag and sink change together for anyone holding it.
    g_traceWatched.store(g_traceSink != nullptr, std::memory_order_release);
}

} // namespace vx
