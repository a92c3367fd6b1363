#include "platform/ini.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>
#include "platform/file_stamp.h"
#include "platform/paths.h"

namespace vx {
namespace {

using detail::FileStamp;

constexpr size_t kMaxCachedFiles = 64;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Up to the first NUL: what a C caller can see of a text.
std::string_view cText(std::string_view s) {
    size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

struct Line {
    enum Kind : unsigned char { Other, Comment, Section, Key, Bare };
    std::string text; // without its line end
    std::string eol;  // "\r\n", "\n", "\r", or "" on a last line without one
    Kind kind = Other;
    std::string name;  // trimmed section or key name
    std::string value; // trimmed value of a key line
};

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

struct NoCaseHash {
    size_t operator()(std::string_view s) const {
        size_t h = 1469598103934665603ull;
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(lowerAscii(c))) * 1099511628211ull;
        return h;
    }
};
struct NoCaseEq {
    bool operator()(std::string_view a, std::string_view b) const { return equalNoCase(a, b); }
};
// Names are views of Line::name of the same document.
using NameIndex = std::unordered_map<std::string_view, size_t, NoCaseHash, NoCaseEq>;

struct KeyRef {
    size_t section;
    std::string_view name;
};
struct KeyRefHash {
    size_t operator()(const KeyRef& k) const { return NoCaseHash{}(k.name) ^ (k.section * 0x9e3779b97f4a7c15ull); }
};
struct KeyRefEq {
    bool operator()(const KeyRef& a, const KeyRef& b) const {
        return a.section == b.section && equalNoCase(a.name, b.name);
    }
};
// (section, key name) -> first line of that key; one table for the file.
using KeyIndex = std::unordered_map<KeyRef, size_t, KeyRefHash, KeyRefEq>;

struct Section {
    std::string_view name;
    size_t header = 0; // line of "[name]"
    size_t end = 0;    // one past its last line
    std::vector<size_t> keyOrder; // first line of each distinct key
};

struct Doc {
    std::string raw;
    std::vector<Line> lines;
    std::vector<Section> sections;
    NameIndex first;                  // name -> first section
    KeyIndex keys;
    std::vector<size_t> sectionOrder; // first section of each distinct name
    std::string eol = "\r\n";         // line end for new lines

    Doc() = default;
    Doc(const Doc&) = delete; // the indexes point into lines
    Doc& operator=(const Doc&) = delete;

    const Section* find(std::string_view name) const {
        auto it = first.find(trim(name));
        return it == first.end() ? nullptr : &sections[it->second];
    }
    size_t sectionNumber(const Section& s) const { return static_cast<size_t>(&s - sections.data()); }
    const Line* findKey(const Section& s, std::string_view key) const {
        auto it = keys.find(KeyRef{sectionNumber(s), trim(key)});
        return it == keys.end() ? nullptr : &lines[it->second];
    }
};

Line classify(std::string text, std::string eol) {
    Line l;
    l.text = std::move(text);
    l.eol = std::move(eol);
    // A reader sees a line up to its first NUL, so a NUL never makes or
    // names an entry; the bytes stay in the line for writing back.
    std::string_view t = trim(cText(l.text));
    if (t.empty()) {
        l.kind = Line::Other;
    } else if (t.front() == ';') {
        l.kind = Line::Comment;
    } else if (t.front() == '[' && t.find(']') != std::string_view::npos) {
        l.kind = Line::Section;
        l.name = std::string(trim(t.substr(1, t.find(']') - 1)));
    } else if (size_t eq = t.find('='); eq != std::string_view::npos) {
        l.kind = Line::Key;
        l.name = std::string(trim(t.substr(0, eq)));
        l.value = std::string(trim(t.substr(eq + 1)));
    } else {
        l.kind = Line::Bare;
        l.name = std::string(t);
    }
    return l;
}

void index(Doc& d) {
    d.sections.clear();
    d.first.clear();
    d.keys.clear();
    d.sectionOrder.clear();
    d.keys.reserve(d.lines.size());
    for (size_t i = 0; i < d.lines.size(); ++i) {
        const Line& l = d.lines[i];
        if (l.kind == Line::Section) {
            if (!d.sections.empty())
                d.sections.back().end = i;
            Section s;
            s.name = l.name;
            s.header = i;
            s.end = d.lines.size();
            d.sections.push_back(std::move(s));
            if (d.first.emplace(std::string_view(l.name), d.sections.size() - 1).second)
                d.sectionOrder.push_back(d.sections.size() - 1);
        } else if (l.kind == Line::Key && !d.sections.empty() && !l.name.empty()) {
            Section& s = d.sections.back();
            if (d.keys.emplace(KeyRef{d.sections.size() - 1, l.name}, i).second)
                s.keyOrder.push_back(i);
        }
    }
}

// Lines end at CR LF, LF or a CR alone (old tools write CR-only files); each
// line keeps its own end, and the first one seen is the end of new lines.
std::shared_ptr<Doc> parse(std::string raw) {
    auto d = std::make_shared<Doc>();
    d->raw = std::move(raw);
    bool eolSeen = false;
    size_t pos = 0;
    const std::string& r = d->raw;
    d->lines.reserve(static_cast<size_t>(std::count(r.begin(), r.end(), '\n')) + 1);
    while (pos < r.size()) {
        size_t end = r.find_first_of("\r\n", pos);
        std::string text, eol;
        if (end == std::string::npos) {
            text = r.substr(pos);
            pos = r.size();
        } else {
            size_t next = end + 1;
            if (r[end] == '\r' && next < r.size() && r[next] == '\n')
                ++next;
            eol = r.substr(end, next - end);
            text = r.substr(pos, end - pos);
            pos = next;
        }
        if (!eolSeen && !eol.empty()) {
            d->eol = eol;
            eolSeen = true;
        }
        d->lines.push_back(classify(std::move(text), std::move(eol)));
    }
    index(*d);
    return d;
}

std::string serialize(const Doc& d) {
    std::string out;
    out.reserve(d.raw.size() + 256);
    for (const Line& l : d.lines) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

// ---- file names and the cache -------------------------------------------

struct Entry {
    FileStamp stamp;
    std::int64_t readAtNs = 0;
    std::shared_ptr<Doc> doc;
    std::uint64_t lastUse = 0;
};

std::mutex g_mutex;
std::unordered_map<std::string, Entry> g_cache;
std::uint64_t g_useCounter = 0;
// Files written as 0600 (KeepPrivateProfileFile), by native path.
std::unordered_set<std::string> g_private;

// A file name mapped to the native file system, with its stamp when the
// file exists (taken once, so a cached read costs one stat).
struct Target {
    std::string path;
    std::optional<FileStamp> stamp;
};

// A bare file name lives in the Windows folder, as the profile functions
// have it (the folder always exists there, so a write makes it here);
// everything else is mapped and looked up case-insensitively.
Target nativeName(const char* file, bool forWrite = false) {
    std::string_view f(file);
    Target t;
    if (f.find_first_of("\\/:") == std::string_view::npos) {
        std::string dir = paths::toNative("c:\\Windows");
        if (forWrite) {
            std::error_code ec;
            std::filesystem::create_directories(paths::resolve(dir), ec);
        }
        t.path = dir + "/" + std::string(f);
    } else {
        t.path = paths::toNative(f);
    }
    t.stamp = detail::stampOf(t.path);
    if (!t.stamp) {
        std::string found = paths::resolve(t.path);
        if (found != t.path) {
            t.path = std::move(found);
            t.stamp = detail::stampOf(t.path);
        }
    }
    return t;
}

void remember(const std::string& path, const FileStamp& stamp, std::int64_t readAt,
              std::shared_ptr<Doc> doc) {
    Entry& e = g_cache[path];
    e.stamp = stamp;
    e.readAtNs = readAt;
    e.doc = std::move(doc);
    e.lastUse = ++g_useCounter;
    if (g_cache.size() > kMaxCachedFiles) {
        auto oldest = g_cache.begin();
        for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        g_cache.erase(oldest);
    }
}

// The parsed file, or null when it does not exist or cannot be read.
// Called with g_mutex held.
std::shared_ptr<Doc> load(const Target& t) {
    const std::string& path = t.path;
    const std::optional<FileStamp>& stamp = t.stamp;
    auto it = g_cache.find(path);
    if (!stamp) {
        if (it != g_cache.end())
            g_cache.erase(it);
        return nullptr;
    }
    if (it != g_cache.end() && it->second.stamp == *stamp &&
        !detail::stampIsRacy(*stamp, it->second.readAtNs)) {
        it->second.lastUse = ++g_useCounter;
        return it->second.doc;
    }
    std::int64_t readAt = detail::wallNowNs();
    FileStamp got;
    auto bytes = detail::readWhole(path, &got);
    if (!bytes) {
        if (it != g_cache.end())
            g_cache.erase(it);
        return nullptr;
    }
    std::shared_ptr<Doc> doc;
    if (it != g_cache.end() && it->second.doc->raw == *bytes)
        doc = it->second.doc;
    else
        doc = parse(std::move(*bytes));
    remember(path, got, readAt, doc);
    return doc;
}

// Writes the edited document (the cached one itself: every user holds
// g_mutex) and indexes it again. A failed write drops it from the cache, so
// the next read sees the file as it is.
bool store(const std::string& path, std::shared_ptr<Doc> doc) {
    std::string bytes = serialize(*doc);
    std::int64_t writeAt = detail::wallNowNs();
    FileStamp stamp;
    detail::ReplaceOptions options;
    if (g_private.count(path) != 0) {
        options.newFileMode = 0600;
        options.forceMode = true;
    }
    if (!detail::replaceFile(path, bytes, &stamp, options)) {
        g_cache.erase(path);
        return false;
    }
    doc->raw = std::move(bytes);
    index(*doc);
    remember(path, stamp, writeAt, std::move(doc));
    return true;
}

// ---- buffers ------------------------------------------------------------

// Windows drops trailing blanks of the default text.
std::string_view defaultText(const char* def) {
    std::string_view d = def ? std::string_view(def) : std::string_view();
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t'))
        d.remove_suffix(1);
    return d;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

unsigned copyText(std::string_view text, char* buf, unsigned size) {
    if (!buf || size == 0)
        return 0;
    text = cText(text);
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<unsigned>(n);
}

// A list of texts, each ended by NUL, the whole ended by one more NUL. A list
// that does not fit is cut, ends with two NULs and answers size - 2. The
// section-name list answers size - 2 also when it fills the buffer exactly:
// the Windows functions cannot tell that from a cut list.
unsigned copyList(const std::vector<std::string_view>& items, char* buf, unsigned size,
                  bool exactFitAnswersCut = false) {
    if (!buf || size == 0)
        return 0;
    std::string all;
    for (std::string_view it : items) {
        all += cText(it);
        all += '\0';
    }
    all += '\0';
    if (all.size() == 1) { // empty list
        buf[0] = '\0';
        if (size >= 2)
            buf[1] = '\0';
        return 0;
    }
    if (all.size() <= size) {
        std::memcpy(buf, all.data(), all.size());
        if (exactFitAnswersCut && all.size() == size)
            return size - 2;
        return static_cast<unsigned>(all.size() - 1);
    }
    if (size < 2) {
        buf[0] = '\0';
        return 0;
    }
    std::memcpy(buf, all.data(), size - 2);
    buf[size - 2] = '\0';
    buf[size - 1] = '\0';
    return size - 2;
}

std::vector<std::string_view> sectionNames(const Doc& d) {
    std::vector<std::string_view> out;
    for (size_t i : d.sectionOrder)
        if (!d.sections[i].name.empty())
            out.emplace_back(d.sections[i].name);
    return out;
}

std::vector<std::string_view> keyNames(const Doc& d, const Section& s) {
    std::vector<std::string_view> out;
    for (size_t i : s.keyOrder)
        out.emplace_back(d.lines[i].name);
    return out;
}

// ---- edits --------------------------------------------------------------

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool validSectionName(std::string_view s) {
    return !hasLineBreak(s) && s.find(']') == std::string_view::npos;
}

bool validKeyName(std::string_view k) {
    return !k.empty() && !hasLineBreak(k) && k.find('=') == std::string_view::npos &&
           k.front() != '[' && k.front() != ';';
}

Line newLine(const Doc& d, std::string text) { return classify(std::move(text), d.eol); }

// Inserts lines before position at, giving a last line without a line end
// one first.
void insertLines(Doc& d, size_t at, std::vector<Line> add) {
    if (at > 0 && at == d.lines.size() && d.lines.back().eol.empty())
        d.lines.back().eol = d.eol;
    d.lines.insert(d.lines.begin() + static_cast<std::ptrdiff_t>(at),
                   std::make_move_iterator(add.begin()), std::make_move_iterator(add.end()));
}

// Index of the first section of the name, or -1.
long sectionIndex(const Doc& d, std::string_view name) {
    auto it = d.first.find(name);
    return it == d.first.end() ? -1 : static_cast<long>(it->second);
}

// One past the last line of the section that is not blank or a comment
// (where a new entry goes); the header's next line when there is none.
size_t entryEnd(const Doc& d, const Section& s) {
    size_t at = s.header + 1;
    for (size_t i = s.header + 1; i < s.end; ++i)
        if (d.lines[i].kind == Line::Key || d.lines[i].kind == Line::Bare)
            at = i + 1;
    return at;
}

void eraseSections(Doc& d, std::string_view name) {
    for (size_t k = d.sections.size(); k-- > 0;) {
        const Section& s = d.sections[k];
        if (equalNoCase(s.name, name))
            d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(s.header),
                          d.lines.begin() + static_cast<std::ptrdiff_t>(s.end));
    }
}

bool setKey(Doc& d, std::string_view section, std::string_view key, std::string_view value) {
    long si = sectionIndex(d, section);
    if (si < 0) {
        std::vector<Line> add;
        add.push_back(newLine(d, "[" + std::string(section) + "]"));
        add.push_back(newLine(d, std::string(key) + "=" + std::string(value)));
        insertLines(d, d.lines.size(), std::move(add));
        return true;
    }
    const Section& s = d.sections[static_cast<size_t>(si)];
    auto it = d.keys.find(KeyRef{static_cast<size_t>(si), key});
    if (it != d.keys.end()) {
        Line& l = d.lines[it->second];
        std::string eol = l.eol;
        l = classify(l.name + "=" + std::string(value), eol);
        return true;
    }
    std::vector<Line> add;
    add.push_back(newLine(d, std::string(key) + "=" + std::string(value)));
    insertLines(d, entryEnd(d, s), std::move(add));
    return true;
}

bool deleteKey(Doc& d, std::string_view section, std::string_view key) {
    long si = sectionIndex(d, section);
    if (si < 0)
        return false;
    const Section& s = d.sections[static_cast<size_t>(si)];
    bool changed = false;
    for (size_t i = s.end; i-- > s.header + 1;) {
        if (d.lines[i].kind == Line::Key && equalNoCase(d.lines[i].name, key)) {
            d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    return changed;
}

} // namespace

// ---- the functions ------------------------------------------------------

unsigned GetPrivateProfileString(const char* section, const char* key, const char* def,
                                 char* buf, unsigned size, const char* file) {
    if (!buf || size == 0)
        return 0;
    std::string_view dflt = defaultText(def);
    if (!file || !*file)
        return copyText(dflt, buf, size);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto doc = load(nativeName(file));
    if (!doc)
        return copyText(dflt, buf, size);
    if (!section)
        return copyList(sectionNames(*doc), buf, size, true);
    const Section* s = doc->find(section);
    if (!key) {
        if (!s || s->keyOrder.empty())
            return copyText(dflt, buf, size);
        return copyList(keyNames(*doc, *s), buf, size);
    }
    const Line* l = (s && *key) ? doc->findKey(*s, key) : nullptr;
    return copyText(l ? unquote(l->value) : dflt, buf, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
    if (!section || !key)
        return def;
    char buf[32];
    if (GetPrivateProfileString(section, key, "", buf, sizeof buf, file) == 0)
        return def;
    const char* p = buf;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    std::uint32_t v = 0; // wraps like the 32-bit original
    while (*p >= '0' && *p <= '9')
        v = v * 10u + static_cast<std::uint32_t>(*p++ - '0');
    if (negative)
        v = 0u - v;
    return static_cast<int>(v);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    if (!file || !*file)
        return false;
    if (!section) {
        if (key || value)
            return false;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_cache.erase(nativeName(file).path);
        return true;
    }
    std::string_view sec = trim(section);
    if (!validSectionName(sec))
        return false;
    std::string_view k = key ? trim(key) : std::string_view();
    if (key && !validKeyName(k))
        return false;
    if (value && hasLineBreak(value))
        return false;

    std::lock_guard<std::mutex> lock(g_mutex);
    Target t = nativeName(file, key && value);
    auto cur = load(t);
    if (!cur && !value)
        return true; // nothing to delete
    std::shared_ptr<Doc> doc = cur ? cur : std::make_shared<Doc>();
    if (!key) {
        if (sectionIndex(*doc, sec) < 0)
            return true;
        eraseSections(*doc, sec);
    } else if (!value) {
        if (!deleteKey(*doc, sec, k))
            return true;
    } else {
        setKey(*doc, sec, k, value);
    }
    return store(t.path, std::move(doc));
}

bool KeepPrivateProfileFile(const char* file) {
    if (!file || !*file)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const Target t = nativeName(file);
    g_private.insert(t.path);
    struct stat st;
    if (::lstat(t.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) == 0)
        return true;
    return ::chmod(t.path.c_str(), st.st_mode & 0700) == 0;
}

unsigned GetPrivateProfileSection(const char* section, char* buf, unsigned size, const char* file) {
    if (!buf || size == 0)
        return 0;
    std::vector<std::string> entries;
    if (section && file && *file) {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto doc = load(nativeName(file));
        const Section* s = doc ? doc->find(section) : nullptr;
        if (s) {
            for (size_t i = s->header + 1; i < s->end; ++i) {
                const Line& l = doc->lines[i];
                if (l.kind == Line::Key)
                    entries.push_back(l.name + "=" + l.value);
                else if (l.kind == Line::Bare)
                    entries.push_back(l.name);
            }
        }
    }
    std::vector<std::string_view> views(entries.begin(), entries.end());
    return copyList(views, buf, size);
}

bool WritePrivateProfileSection(const char* section, const char* data, const char* file) {
    if (!section || !file || !*file)
        return false;
    if (!data)
        return WritePrivateProfileString(section, nullptr, nullptr, file);
    std::string_view sec = trim(section);
    if (!validSectionName(sec))
        return false;
    std::vector<std::string> entries;
    for (const char* p = data; *p; p += std::strlen(p) + 1) {
        std::string_view e(p);
        if (hasLineBreak(e) || trim(e).starts_with("["))
            return false;
        entries.emplace_back(e);
    }

    std::lock_guard<std::mutex> lock(g_mutex);
    Target t = nativeName(file, true);
    auto cur = load(t);
    std::shared_ptr<Doc> docp = cur ? cur : std::make_shared<Doc>();
    Doc& doc = *docp;
    std::vector<Line> add;
    for (std::string& e : entries)
        add.push_back(newLine(doc, std::move(e)));
    long si = sectionIndex(doc, sec);
    if (si < 0) {
        add.insert(add.begin(), newLine(doc, "[" + std::string(sec) + "]"));
        insertLines(doc, doc.lines.size(), std::move(add));
    } else {
        // Later sections of the same name go; the first one keeps its place,
        // its header and the blank lines after its entries.
        const size_t header = doc.sections[static_cast<size_t>(si)].header;
        const size_t end = doc.sections[static_cast<size_t>(si)].end;
        for (size_t k = doc.sections.size(); k-- > static_cast<size_t>(si) + 1;) {
            const Section& o = doc.sections[k];
            if (equalNoCase(o.name, sec))
                doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(o.header),
                                doc.lines.begin() + static_cast<std::ptrdiff_t>(o.end));
        }
        size_t last = header + 1;
        for (size_t i = header + 1; i < end; ++i)
            if (doc.lines[i].kind != Line::Other)
                last = i + 1;
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(header + 1),
                        doc.lines.begin() + static_cast<std::ptrdiff_t>(last));
        insertLines(doc, header + 1, std::move(add));
    }
    return store(t.path, std::move(docp));
}

std::string ProfileString(std::string_view section, std::string_view key, std::string_view def,
                          std::string_view file, unsigned size) {
    std::string sec(section), k(key), d(def), f(file);
    std::string buf(size ? size : 1, '\0');
    unsigned n = GetPrivateProfileString(sec.c_str(), k.c_str(), d.c_str(), buf.data(), size, f.c_str());
    buf.resize(n);
    return buf;
}

std::vector<std::string> ProfileSectionNames(std::string_view file) {
    std::string f(file);
    std::vector<std::string> out;
    if (f.empty())
        return out;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (auto doc = load(nativeName(f.c_str())))
        for (std::string_view n : sectionNames(*doc))
            out.emplace_back(n);
    return out;
}

std::vector<std::string> ProfileKeyNames(std::string_view section, std::string_view file) {
    std::string f(file);
    std::vector<std::string> out;
    if (f.empty())
        return out;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto doc = load(nativeName(f.c_str()));
    const Section* s = doc ? doc->find(section) : nullptr;
    if (s)
        for (std::string_view n : keyNames(*doc, *s))
            out.emplace_back(n);
    return out;
}

} // namespace vx
