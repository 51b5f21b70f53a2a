// The real desktop behind TUiServices: Qt's dialogs and message boxes, the program's folder
// chooser, the desktop's URL handler and the system's power-off request through logind.
#include "ui/services.h"

#include <QApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "ui/fm_directory.h"

QStringList TUiServices::GetOpenFileNames(QWidget *parent, const QString &caption,
                                          const QString &filter) {
  QFileDialog dialog(parent, caption, QString(), filter);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

// The caption is left unused; the chooser gets just the parent and the start folder.
QString TUiServices::GetExistingDirectory(QWidget *parent, const QString &,
                                          const QString &start) {
  return TfmDirectory::ChooseFolder(parent, start);
}

QMessageBox::StandardButton TUiServices::Message(QWidget *parent, const QString &text,
                                                 const QString &caption, TMsgIcon icon,
                                                 QMessageBox::StandardButtons buttons) {
  // Indexed by the value of TMsgIcon, so the entries must stay in that enum's order: Question is 4
  // and picks the fifth entry.
  static const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                            QMessageBox::Warning, QMessageBox::Critical,
                                            QMessageBox::Question};
  QMessageBox box(icons[static_cast<int>(icon)], caption, text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TUiServices::OpenUrl(const QString &url) {
  if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
}

void TUiServices::OpenFolder(const QString &folder) {
  // fromLocalFile takes the text as a path, so a # or % in a folder's name is not read as URL
  // syntax.
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TUiServices::Beep() { QApplication::beep(); }

bool TUiServices::PowerOff(QString &reason) {
  // logind decides whether this user may power off; "interactive" lets it ask for a password.
  QDBusInterface logind("org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.freedesktop.login1.Manager", QDBusConnection::systemBus());
  if (!logind.isValid()) {
    reason = logind.lastError().message();
    return false;
  }
  // The call waits for logind's answer; a valid reply means the request was accepted, not that the
  // machine is already off.
  QDBusReply<void> reply = logind.call("PowerOff", true);
  if (!reply.isValid()) {
    reason = reply.error().message();
    return false;
  }
  return true;
}

namespace {
// Built on first use, so it is ready even for a call made during static initialisation; returning
// a reference to the pointer lets SetUiServices swap the object.
std::unique_ptr<TUiServices> &servicesSlot() {
  static std::unique_ptr<TUiServices> s = std::make_unique<TUiServices>();
  return s;
}
} // namespace

TUiServices &UiServices() { return *servicesSlot(); }

// The assignment destroys the previous services, so a reference taken earlier from UiServices()
// must not be used after this call.
void SetUiServices(std::unique_ptr<TUiServices> services) {
  servicesSlot() = services ? std::move(services) : std::make_unique<TUiServices>();
}
