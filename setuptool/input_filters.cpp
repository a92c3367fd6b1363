/*
 * Filters keys as they are typed and moves a box's text into the bytes of its settings field and
 * back. A key filter sees one key and zeroes it, while a commit check later reads the whole text
 * and tests it again in full. The port and address checks validate everything before they write a
 * byte, so a refusal through Refuse leaves the field as it was. Fixed texts have nothing to
 * refuse; there the box's modified flag decides whether the field is written.
 */
#include "setuptool/input_filters.h"

#include <QStringList>

#include <cstring>
#include <optional>

#include "controls/key_sets.h"
#include "platform/text.h"
#include "setuptool/byte_helpers.h"
#include "setuptool/form_controls.h"
#include "setuptool/language.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

constexpr int kPortText = 270;
constexpr int kAddressText = 271;

using vx::keys::IsDigit;

QString AddressShown(const Bytes<4>& field) {
    return QStringLiteral("%1.%2.%3.%4").arg(field[0]).arg(field[1]).arg(field[2]).arg(field[3]);
}

} // namespace

namespace ModPublicVariable {

// Adds one digit at a time and stops at the first other character, so "12a" gives no value and
// "010" goes 0, 1, 10. There is no overflow check: maxDigits must stay at 9 or below for the
// result to fit an int.
std::optional<int> ReadNumber(const QString& text, int maxDigits) {
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const QChar ch : text) {
        if (!IsDigit(ch.unicode()))
            return std::nullopt;
        value = value * 10 + (ch.unicode() - '0');
    }
    return value;
}

bool IsTextKey(int c) { return vx::keys::IsTextKey(c); }
bool IsDigitKey(int c) { return vx::keys::IsDigitKey(c); }
bool IsNameKey(int c) { return vx::keys::IsNameKey(c); }
bool IsAddressKey(int c) { return vx::keys::IsAddressKey(c); }
bool IsAlphaNumKey(int c) { return vx::keys::IsAlphaNumKey(c); }

bool IsValidAddress(const QString& text) {
    if (text.isEmpty())
        return true;
    // The split keeps empty parts, so "1.2.3." has four, and ReadNumber then refuses the empty
    // last one.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        const auto value = ModPublicVariable::ReadNumber(part, 3);
        if (!value || *value > 255)
            return false;
    }
    return true;
}

} // namespace ModPublicVariable

namespace ModCtrlFunction {

void Refuse(TextBox* box, int message) {
    // Taking the focus back makes the box the operator went to lose it at
    // once; were its text refused too, the two would hand the focus to and
    // fro for ever. Its check waits until it is left again.
    static bool refusing = false;
    if (refusing)
        return;
    refusing = true;
    ShowMessage(box->window(), Setup().CurrentLanguage, message);
    box->setFocus(Qt::OtherFocusReason);
    refusing = false;
}

void CheckTextKey(int& keyAscii) {
    if (!ModPublicVariable::IsTextKey(keyAscii))
        keyAscii = 0;
}

void CheckNumberKey(int& keyAscii) {
    if (!ModPublicVariable::IsDigitKey(keyAscii))
        keyAscii = 0;
}

void SelectAllText(TextBox* box) { box->setSelection(0, static_cast<int>(box->text().size())); }

// With size 4, "AB" becomes A, B, NUL, NUL, while "ABCDE" becomes ABCD with no NUL at all, so
// readers must go by size.
std::string PadFixedString(std::string_view bytes, std::size_t size) {
    std::string padded(bytes.substr(0, size));
    padded.resize(size, '\0');
    return padded;
}

bool CheckPortText(TextBox* box, Bytes<4>& field) {
    const QString text = box->text();
    if (text.isEmpty()) {
        box->SetText(QString::number(ModPublicVariable::BytesToLong(field)));
        return true;
    }
    const auto value = ModPublicVariable::ReadNumber(text, 4);
    if (!value) {
        Refuse(box, kPortText);
        return false;
    }
    // Four digits give 0 to 9999, so the cast loses nothing; 8080 is stored as 0, 0, 31, 144.
    ModPublicVariable::LongToBytes(static_cast<std::uint32_t>(*value), field);
    return true;
}

bool CheckAddressText(TextBox* box, Bytes<4>& field) {
    const QString text = box->text();
    if (text.isEmpty()) {
        box->SetText(AddressShown(field));
        return true;
    }
    if (!ModPublicVariable::IsValidAddress(text)) {
        Refuse(box, kAddressText);
        return false;
    }
    const QStringList parts = text.split(QLatin1Char('.'));
    // IsValidAddress has passed the text and the empty one returned earlier, so four parts exist
    // and each read yields 0 to 255.
    for (int i = 0; i < 4; ++i)
        field[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*ModPublicVariable::ReadNumber(parts[i], 3));
    return true;
}

QString FixedTextShown(const std::uint8_t* field, std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(field);
    const void* nul = std::memchr(begin, 0, size);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : size;
    return vx::text::fromCodePage(std::string_view(begin, length));
}

void StoreFixedTextBytes(const TextBox* box, std::uint8_t* field, std::size_t size) {
    if (!box->isModified())
        return;
    const std::string padded = PadFixedString(vx::text::toCodePage(box->text()), size);
    std::memcpy(field, padded.data(), size);
}

void CheckFixedTextBytes(TextBox* box, std::uint8_t* field, std::size_t size) {
    // Tested before the modified flag, so emptying a box brings the stored text back;
    // StoreFixedTextBytes has no such case and fills the field with NULs for an emptied box.
    if (box->text().isEmpty()) {
        box->SetText(FixedTextShown(field, size));
        box->setModified(false);
        return;
    }
    if (!box->isModified())
        return;
    const std::string padded = PadFixedString(vx::text::toCodePage(box->text()), size);
    std::memcpy(field, padded.data(), size);
    box->setModified(false);
}

} // namespace ModCtrlFunction

} // namespace falbrek
