#include "ui/app/ProgramStart.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <thread>

#include "cloud/OnlineUpdater.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/CommandLine.h"
#include "foundation/FileSystem.h"
#include "foundation/Registry.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Shell.h"
#include "foundation/TemplateInstaller.h"
#include "foundation/TextConvert.h"
#include "foundation/Threads.h"
#include "http/HttpTask.h"
#include "sources/SiteRuleStore.h"
#include "ui/app/DataUpgrade.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/MessageQueue.h"
#include "ui/kit/SingleInstance.h"
#include "ui/kit/UiApplication.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

// The start-up request shared by its worker and the program's end: whoever
// lets go last frees it, so a worker that outlives the wait never touches
// freed memory.
struct StartupRequest {
  HttpTask task;
  Event done{true, false};
  std::thread thread;
};

namespace {

// The window class of MessageDialog, which the start's message boxes are.
constexpr wchar_t kMessageBoxClassName[] = L"LumvelMessageDialog";

// A message box of the program: no owner, the fixed caption; true for OK.
bool AskWithMessageBox(const std::wstring& text) {
  MessageDialog dialog;
  if (!dialog.Create(0, kMessageBoxCaption, kDialogStyle, 0)) return false;
  FamilyDialog::SetTitle(dialog, kMessageBoxCaption);
  FamilyDialog::SetText(dialog, text);
  dialog.ShowModal();
  return dialog.ok;
}

void PresentMainWindow() {
  UiWindow* window = UiWindow::FindWindow(kShelfWindowClassName);
  if (!window) return;
  window->ShowWindow(true, true);
  window->SetForeground();
}

// The program ends with its main window, however that window was destroyed.
void OnMainWindowDestroyed(GtkWidget*, gpointer) { PostQuitMessage(0); }

// A request to terminate (SIGTERM, SIGINT, SIGHUP) takes the road of the
// tray's quit command, so that the shutdown stores what it must; during the
// start it cancels the start's message box.
gboolean OnTerminateRequest(gpointer) {
  if (ShelfWindow* window = AppInstance::Instance().GetMainWindow(); window && window->IsWindow()) {
    window->SetQuitting(true);
    window->Close();
  } else if (UiWindow* box = UiWindow::FindWindow(kMessageBoxClassName)) {
    box->Close(kIdCancel);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::wstring GetAppTitle(uint32_t id) { return UiApplication::Instance().GetString(id); }

AppInstance& AppInstance::Instance() {
  static AppInstance instance;
  return instance;
}

AppInstance::AppInstance() = default;

AppInstance::~AppInstance() { ExitInstance(); }

bool AppInstance::InitInstance(const std::vector<std::wstring>& arguments) {
  CommandLine commandLine;
  commandLine.ParseArguments(arguments);
  const bool restart = commandLine.Find(kRestartSwitch) != nullptr;
  const std::wstring registryValue = commandLine.GetValue(kRegistrySwitch);

  // The upgrade run of a second process: no window, whatever else is given.
  if (commandLine.Find(kUpgradeSwitch)) {
    if (EnsureDataFolder()) UpgradeRunner::Run(UpgradeInfo::Instance(), L"");
    return false;
  }
  if (!registryValue.empty()) {
    SetUserRegistryString(registryValue);
    return false;
  }
  if (!UiApplication::Instance().Initialize()) {
    g_printerr("lumvel: cannot open the display\n");
    return false;
  }
  // On X11 the desktop matches the windows to the desktop file by this
  // class (StartupWMClass); GTK's start sets it from the program name.
  gdk_set_program_class(WideToUtf8(kShelfWindowClassName).c_str());

  if (!CheckPrerequisites()) {
    if (AskWithMessageBox(kPrerequisitesMissingText)) {
      const std::wstring page = DownloadPageUrl();
      if (!page.empty()) OpenUrl(page);
    }
    return false;
  }
  if (!TakeSingleInstance(restart)) return false;

  UpgradeRunner::Run(UpgradeInfo::Instance(), L"");
  if (!OpenDatabases()) {
    AskWithMessageBox(kDatabaseUpgradeFailedText);
    return false;
  }

  window_ = std::make_unique<ShelfWindow>();
  if (!window_->Create(0, GetAppTitle(kStringAppTitle), kMainWindowStyle, 0)) {
    window_.reset();
    return false;
  }
  g_signal_connect(window_->GetGtkWindow(), "destroy", G_CALLBACK(OnMainWindowDestroyed), nullptr);
  StartStartupRequest();
  window_->RestorePlacement();
  return true;
}

bool AppInstance::TakeSingleInstance(bool restart) {
  guard_ = std::make_unique<SingleInstance>();
  guard_->SetPresentHandler(PresentMainWindow);
  SingleInstance::Result result =
      restart ? guard_->AcquireWhenFree(kSingleInstanceName, kRestartPollMs, kRestartWaitMs)
              : guard_->Acquire(kSingleInstanceName);
  switch (result) {
    case SingleInstance::Result::First:
      return true;
    case SingleInstance::Result::Unavailable:
      // Without a private runtime folder the start goes on without the guard.
      g_printerr("lumvel: no private runtime folder, started without the single-instance guard\n");
      return true;
    case SingleInstance::Result::HandedOver:
      g_printerr("lumvel: already running; its window was brought to the front\n");
      return false;
    case SingleInstance::Result::AlreadyRunning:
      g_printerr(restart ? "lumvel: the running instance did not end in time\n"
                         : "lumvel: already running, and it does not answer\n");
      return false;
  }
  return false;
}

bool AppInstance::OpenDatabases() {
  const std::wstring path = DatabasePath();
  BookshelfDb& db = BookshelfDb::Instance();
  db.Open(path);
  db.CreateSchema();
  if (!BookshelfDb::UpgradeColumns(path)) return false;
  SiteRuleStore::Instance().Load();

  // The signed-in user's own database, brought up to date the same way; the
  // window switches to it at its first notification.
  UserProfile profile;
  if (db.LoadUserProfile(profile) && !profile.UserId.empty()) {
    const std::wstring userPath = UserDatabasePath(profile.UserId);
    if (!userPath.empty() && FileExists(userPath)) {
      UpgradeRunner::Run(UpgradeInfo::Instance(), userPath);
      if (!BookshelfDb::UpgradeColumns(userPath)) return false;
    }
  }
  return true;
}

void AppInstance::StartStartupRequest() {
  // With the site base off nothing is sent.
  const std::wstring url = ServiceUrl(ServiceBase::Site, kStartupRequestPath);
  if (url.empty() || !window_) return;
  auto request = std::make_shared<StartupRequest>();
  request->task.ClientTag = ServiceClientTag;
  request->task.AutoRemove = 0;
  const UiWindowHandle handle = window_->GetHandle();
  request->thread = std::thread([request, url, handle] {
    if (request->task.Perform(url, L"")) {
      auto payload = std::make_unique<StartupReplyPayload>();
      payload->body = Utf8ToWide(request->task.GetBodyString());
      // A window that is gone no longer takes posts; the payload is freed.
      PostMessage(handle, WM_STARTUP_REPLY, 0, 0, std::move(payload));
    }
    request->done.Set();
  });
  startup_ = std::move(request);
}

void AppInstance::ExitInstance() {
  if (startup_) {
    startup_->task.Stop();
    if (startup_->done.Wait(kStartupRequestStopMs)) {
      startup_->thread.join();
    } else {
      // Still in a transfer past its stop: it ends on its own and frees the
      // request it shares; nothing of the program's state is touched by it.
      startup_->thread.detach();
    }
    startup_.reset();
  }
  if (window_) {
    if (window_->IsWindow()) window_->DestroyWindow();
    window_.reset();
  }
  if (BookshelfDb::Instance().IsOpen()) BookshelfDb::Instance().Close();
  guard_.reset();
}

int RunProgram(const std::vector<std::wstring>& arguments) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, OnTerminateRequest, nullptr);
  AppInstance& app = AppInstance::Instance();
  if (!app.InitInstance(arguments)) {
    app.ExitInstance();
    return -1;
  }
  RunMessageLoop();
  app.ExitInstance();
  return 0;
}

}  // namespace lumvel
