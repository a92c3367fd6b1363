/*
 * Saves the parameter set to a settings file, loads it back, and runs the File menu commands on
 * top of that. Saving turns the state into bytes and replaces the file only when all of them are
 * written; opening reads a bounded number of bytes and leaves their meaning to the parser. The
 * menu commands reach the main window only through MainFormHooks, and the order of those calls
 * matters: input is applied and checked before a save, and lists are filled before the pages are
 * shown after an open.
 */
#include "setuptool/settings_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/dialogs.h"
#include "platform/file_stamp.h"
#include "platform/msgbox.h"

#include "setuptool/model_table.h"
#include "setuptool/parameter_image.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

// The first applies while the file is being written, the second once it is in place.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kReadOnly = QFileDevice::ReadOwner;

// Turns a path in the file system's encoding into Qt's form, the reverse of the encodeName calls
// in AskFileName.
QString nativeName(const std::string& path) { return QFile::decodeName(path.c_str()); }

} // namespace

SaveResult WriteSettingsFile(SetupState& s, const std::string& path) {
    const std::vector<std::uint8_t> bytes = BuildSettingsFileBytes(s);
    // No bytes means the image could not be built; the disk has not been touched yet.
    if (bytes.empty())
        return SaveResult::WriteFailed;
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));

    const QString name = nativeName(path);
    const QFileInfo info(name);
    const bool existed = info.exists();
    // A directory or device under this name is refused before its permissions are changed.
    if (existed && !info.isFile())
        return SaveResult::WriteFailed;
    // Kept so that a failed save can put them back. Write permission is needed for a moment
    // because QSaveFile refuses to open over an existing file that is not writable.
    const QFileDevice::Permissions oldPermissions = existed ? QFile::permissions(name) : QFileDevice::Permissions();
    // Lift the read-only state of a file saved before.
    if (existed)
        QFile::setPermissions(name, oldPermissions | QFileDevice::WriteOwner);

    QSaveFile file(name);
    bool ok = file.open(QIODevice::WriteOnly);
    // Owner-only before the first password reaches the disk.
    ok = ok && file.setPermissions(kOwnerOnly);
    // A short write counts as a failure, as does the -1 of an error. After the first failed step
    // the rest of the chain is skipped.
    ok = ok && file.write(data) == data.size();
    // An uncommitted file is discarded and the old one stays.
    if (!ok || !file.commit()) {
        // The old file is still in place but was made writable above, so one that was read-only
        // becomes read-only again.
        if (existed)
            QFile::setPermissions(name, oldPermissions);
        return SaveResult::WriteFailed;
    }
    // Comes after the commit, when the name refers to the new file. Its result does not change the
    // outcome: the data is already saved.
    QFile::setPermissions(name, kReadOnly);
    return SaveResult::Saved;
}

// The layout is preset so that a caller who passes a pointer gets a defined value even when the
// file is unreadable. In that case the parser is not reached and the state stays unchanged.
OpenResult ReadSettingsFile(SetupState& s, const std::string& path, std::int16_t* layout) {
    if (layout)
        *layout = kLayoutNone;
    // Regular files only: a pipe or a device in the file's place is refused
    // at once, not waited on.
    std::string data;
    if (vx::detail::readWholeLimited(path, kMaxSettingsFileSize - 1, &data) != 0)
        return OpenResult::Unreadable;
    return ParseSettingsFileBytes(s, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), layout);
}

// Any video type other than PAL is shown as NTSC.
std::string MainWindowCaption(const SetupState& s) {
    return "Falbrek_H264 - " + ModComFunction::GetModelName(s.Target) +
           (s.CurrentVideoType == kVideoPal ? "(PAL)" : "(NTSC)");
}

// Only dots after the last slash count: with "qm4", "/a.b/cfg" becomes "/a.b/cfg.qm4", while
// "cfg.bak" stays as it is. An empty path or one ending in a slash has no name to extend and is
// returned unchanged.
std::string WithSuffix(const std::string& path, const char* suffix) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (path.find('.', base) != std::string::npos || base >= path.size())
        return path;
    return path + "." + suffix;
}

std::string WithDefaultSuffix(const std::string& path) { return WithSuffix(path, kSettingsFileSuffix); }

std::optional<std::string> AskFileName(QWidget* parent, bool save, const QString& title, const FileKind& kind) {
    vx::dialogs::Request req;
    req.kind = save ? kSaveFileDialog : kOpenFileDialog;
    req.caption = title;
    req.text = QString::fromLatin1(kind.hookFilter);
    req.values = {QString()};
    // Starts as a cancel, so a hook that takes the request without setting an answer chooses no
    // file.
    int answer = vx::IDCANCEL;
    // When the hook takes the request its answer is final, and Qt's dialog opens only if it does
    // not.
    if (vx::dialogs::ask(req, &answer)) {
        if (answer != vx::IDOK || req.values.empty() || req.values[0].isEmpty())
            return std::nullopt;
        return std::string(QFile::encodeName(req.values[0]).constData());
    }
    QFileDialog dialog(parent, title);
    dialog.setNameFilter(QString::fromLatin1(kind.nameFilter));
    // Applies to Qt's dialog only; a path from the hook is returned as given. MenuSaveClick
    // therefore adds the suffix itself, which leaves a name that already has one alone.
    dialog.setDefaultSuffix(QString::fromLatin1(kind.suffix));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::string(QFile::encodeName(dialog.selectedFiles().first()).constData());
}

std::optional<std::string> AskSettingsFileName(QWidget* parent, bool save, const QString& title) {
    return AskFileName(parent, save, title, {kSettingsFileFilter, kSettingsFileFilter, kSettingsFileSuffix});
}

void MenuDefaultClick(SetupState& s, const MainFormHooks& hooks) {
    RestoreFactoryDefaults(s, hooks.ShowPage);
}

// Pending ALL-channel input is applied first, so the check and the saved image both include it. It
// stays applied if the check fails or the user cancels. A failed check ends the command without a
// message from here.
void MenuSaveClick(SetupState& s, const MainFormHooks& hooks) {
    if (hooks.ApplyAllChannel)
        hooks.ApplyAllChannel();
    if (hooks.CheckInputValue && !hooks.CheckInputValue())
        return;
    if (hooks.FocusFirstPageButton)
        hooks.FocusFirstPageButton();
    const std::optional<std::string> chosen =
        hooks.AskFileName ? hooks.AskFileName(true, kTextSaveTitle) : std::nullopt;
    if (!chosen || chosen->empty())
        return;
    if (WriteSettingsFile(s, WithDefaultSuffix(*chosen)) == SaveResult::Saved) {
        if (hooks.ShowMessage)
            hooks.ShowMessage(kTextSaved, kTextSavedTitle);
    } else if (hooks.ShowError) {
        hooks.ShowError("The settings file could not be saved.");
    }
}

// Only Opened returns from inside the switch; both failures fall out of it to the shared rejection
// message.
void MenuOpenClick(SetupState& s, const MainFormHooks& hooks) {
    const std::optional<std::string> chosen =
        hooks.AskFileName ? hooks.AskFileName(false, kTextOpenTitle) : std::nullopt;
    if (!chosen || chosen->empty())
        return;
    // Set only once a file is chosen, so a cancel leaves it alone. It stays set while the hooks
    // refresh the window, and both ways out below must clear it.
    s.FileOpenInProgress = true;
    switch (ReadSettingsFile(s, *chosen)) {
    case OpenResult::Unreadable:
        break;
    case OpenResult::NoLayout:
        // Replaces the whole set with the defaults and shows the pages again before the message
        // appears. An unreadable file keeps the current settings instead.
        MenuDefaultClick(s, hooks);
        break;
    case OpenResult::Opened:
        if (hooks.SetCaption)
            hooks.SetCaption(MainWindowCaption(s));
        if (hooks.FillComboList)
            hooks.FillComboList();
        // The first entries of the record, dual-codec, camera and motion
        // channel lists; the first two store their position.
        s.Records.Record.RecordChannel = 0;
        s.Records.Network.DualRecordChannel = 0;
        if (hooks.SelectFirstChannels)
            hooks.SelectFirstChannels();
        // Comes last, when the lists are filled and stand on their first channels, so the pages
        // show the values of those channels.
        if (hooks.CtrlValueSetting)
            hooks.CtrlValueSetting();
        s.FileOpenInProgress = false;
        return;
    }
    if (hooks.ShowMessage)
        hooks.ShowMessage(kTextFileRejected, 0);
    s.FileOpenInProgress = false;
}

} // namespace falbrek
