/*
 * Converts text either through Qt or through iconv, as chosen by one code page setting for the
 * whole process. That setting is made on first use and guarded by a mutex. Each conversion works
 * on a copy of it, so a change made meanwhile affects only later calls. ISO-8859-1 is handled
 * without iconv, and other pages go through convert, which replaces what it cannot map and carries
 * on. The UTF-8 test decides whether incoming bytes are taken as they are or read in the code
 * page.
 */
#include "platform/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <strings.h>

namespace vx::text {
namespace {

constexpr char kDefaultCodePage[] = "ISO-8859-1";

struct CodePage {
    std::mutex lock;
    std::string name;
    // Follows from name and must change with it under lock, because the conversions choose their
    // path by this flag alone.
    bool latin1 = true;
};

bool isLatin1Name(const std::string& n) {
    return strcasecmp(n.c_str(), "ISO-8859-1") == 0 || strcasecmp(n.c_str(), "ISO8859-1") == 0 ||
           strcasecmp(n.c_str(), "LATIN1") == 0;
}

// Converts all of in; a sequence the target cannot take or the source
// cannot read is replaced by `bad` and skipped (`skip` gives its length).
template <class Skip>
bool convert(const char* to, const char* from, std::string_view in, std::string_view bad, Skip skip,
             std::string* out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out->clear();
    char buf[256];
    auto* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        const std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out->append(buf, static_cast<std::size_t>(dst - buf));
        // E2BIG only means that buf is full: its bytes are already appended and the loop goes on
        // from src. Any other error leaves src at the offending sequence.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ, or EINVAL for a sequence cut at the end.
            out->append(bad);
            // Turning "a€b" into ISO-8859-2 writes a, fails at the three bytes of the euro sign,
            // appends one ? and skips 3, then writes b.
            const std::size_t n = std::min(left, skip(std::string_view(src, left)));
            src += n;
            left -= n;
        }
    }
    char* dst = buf;
    std::size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);   // a stateful encoding's closing shift
    out->append(buf, static_cast<std::size_t>(dst - buf));
    iconv_close(cd);
    return true;
}

std::size_t oneByte(std::string_view) { return 1; }

// Length of the UTF-8 sequence that starts the text (at least 1).
std::size_t oneCodePoint(std::string_view s) {
    // The first byte counts whatever it is, so the caller always moves on. E2 82 AC 41 gives 3.
    std::size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// Also fails for a name iconv does not know. UTF-16 is refused because its output has two bytes
// per character and differs from the probe.
bool asciiKept(const std::string& name) {
    std::string out;
    const std::string_view probe = "Az09 ~";
    return convert(name.c_str(), "UTF-8", probe, "", oneCodePoint, &out) && out == probe;
}

CodePage& state() {
    static CodePage* cp = [] {
        auto* c = new CodePage;
        const char* env = std::getenv("VX_CODEPAGE");
        // An unset, empty or unsuitable VX_CODEPAGE falls back to the default without a message.
        c->name = env && *env && asciiKept(env) ? env : kDefaultCodePage;
        c->latin1 = isLatin1Name(c->name);
        return c;
    }();
    return *cp;
}

std::pair<std::string, bool> current() {
    CodePage& c = state();
    std::lock_guard<std::mutex> lk(c.lock);
    return {c.name, c.latin1};
}

} // namespace

bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        unsigned minimum;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off at the end is
        // refused before it is read.
        if (i + extra >= s.size())
            return false;
        // Keeps the payload bits of the lead byte: 5, 4 or 3 bits for 1, 2 or 3 extra bytes.
        unsigned cp = c & (0x3Fu >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

QString toQt(std::string_view utf8) {
    if (!isUtf8(utf8))
        return fromCodePage(utf8);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string fromQt(const QString& text) {
    const QByteArray b = text.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QString fromCodePage(std::string_view bytes) {
    const auto [name, latin1] = current();
    std::string utf8;
    if (latin1 || !convert("UTF-8", name.c_str(), bytes, "\xEF\xBF\xBD", oneByte, &utf8))
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toCodePage(const QString& text) {
    const auto [name, latin1] = current();
    std::string out;
    if (latin1) {
        out.reserve(static_cast<std::size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text.at(i).unicode();
            // u keeps the high half, which is above 0xFF, so the pair gives a single ?.
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;   // one character, one mark
            out += u <= 0xFF ? static_cast<char>(u) : '?';
        }
        return out;
    }
    const std::string utf8 = fromQt(text);
    if (!convert(name.c_str(), "UTF-8", utf8, "?", oneCodePoint, &out))
        return text.toLatin1().toStdString();
    return out;
}

std::string toUtf8(std::string_view bytes) {
    if (isUtf8(bytes))
        return std::string(bytes);
    return fromQt(fromCodePage(bytes));
}

std::string codePage() { return current().first; }

bool setCodePage(std::string_view name) {
    // iconv_open needs a terminated string, which a string_view does not promise.
    const std::string n(name);
    if (n.empty() || !asciiKept(n))
        return false;
    CodePage& c = state();
    std::lock_guard<std::mutex> lk(c.lock);
    c.name = n;
    c.latin1 = isLatin1Name(n);
    return true;
}

} // namespace vx::text
