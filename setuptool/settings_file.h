#pragma once
// Saving and opening .qm4 settings files (format: qm4_format.h).
//
// Files hold every password in clear, so they are written owner-only and,
// once written, without write permission (the read-only attribute). A save
// goes through a temporary file renamed over the old one, so a failure never
// loses the previous file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "setuptool/qm4_format.h"

class QString;
class QWidget;

namespace falbrek {

struct SetupState;

enum class SaveResult { Saved, WriteFailed };

// Packs the image and writes the file.
SaveResult WriteSettingsFile(SetupState& s, const std::string& path);

// Reads a file into the image and the records (see ParseSettingsFileBytes);
// a file that cannot be read, or is not a regular file, is Unreadable. The
// caller restores the defaults for NoLayout.
OpenResult ReadSettingsFile(SetupState& s, const std::string& path, std::int16_t* layout = nullptr);

// The main window's caption: "Falbrek_H264 - " + model name + "(NTSC)" or "(PAL)".
std::string MainWindowCaption(const SetupState& s);

// What File > Save and File > Open ask of the main window. Until the pages
// exist each hook may be left empty: an empty check passes, an empty file
// question cancels, the others do nothing.
struct MainFormHooks {
    std::function<void()> ApplyAllChannel;
    std::function<bool()> CheckInputValue;
    std::function<void()> FocusFirstPageButton;
    // A file name, or nullopt on Cancel. titleText is a language text number.
    std::function<std::optional<std::string>(bool save, int titleText)> AskFileName;
    // A language text by number in a box with an OK button (titleText 0:
    // the program's title).
    std::function<void(int text, int titleText)> ShowMessage;
    // A failure the language texts have no number for.
    std::function<void(const std::string& text)> ShowError;
    std::function<void(const std::string& caption)> SetCaption;
    std::function<void()> FillComboList;
    // Puts the record, dual-codec, camera and motion channel lists on their
    // first entries.
    std::function<void()> SelectFirstChannels;
    // Shows every page from the records.
    std::function<void()> CtrlValueSetting;
    // Shows one page after its defaults were set again (section 0..6).
    std::function<void(int section)> ShowPage;
};

// Language text numbers of the file commands.
constexpr int kTextSaved = 265;
constexpr int kTextSavedTitle = 266;
constexpr int kTextOpenTitle = 267;
constexpr int kTextSaveTitle = 268;
constexpr int kTextFileRejected = 307;

// The file dialogs' filter and default extension.
inline constexpr const char* kSettingsFileFilter = "Falbrek_H264 File (*.qm4)";
inline constexpr const char* kSettingsFileSuffix = "qm4";

// The open or save dialog for settings files. Goes through the dialog hook
// first (kind "openfile" or "savefile", the caption the title, the text the
// filter; the answer IDOK with values[0] the chosen path).
inline constexpr const char* kOpenFileDialog = "openfile";
inline constexpr const char* kSaveFileDialog = "savefile";

// A file dialog of the File menu: the dialog hook first (tests answer it
// there), else Qt's own with the kind's filter and default suffix.
struct FileKind {
    const char* hookFilter;
    const char* nameFilter;
    const char* suffix;
};
std::optional<std::string> AskFileName(QWidget* parent, bool save, const QString& title, const FileKind& kind);
std::optional<std::string> AskSettingsFileName(QWidget* parent, bool save, const QString& title);

// path with ".suffix" added when its last part has no dot; "name" ->
// "name.qm4" for settings files.
std::string WithSuffix(const std::string& path, const char* suffix);
std::string WithDefaultSuffix(const std::string& path);

// System Parameter > Default Value Setting: the defaults page by page, each
// page shown after its own, then channel 0 set to CONTINUOUS.
void MenuDefaultClick(SetupState& s, const MainFormHooks& hooks);

// File > Save and File > Open.
void MenuSaveClick(SetupState& s, const MainFormHooks& hooks);
void MenuOpenClick(SetupState& s, const MainFormHooks& hooks);

} // namespace falbrek
