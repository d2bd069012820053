#include "cloud/OnlineUpdater.h"

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/UnzipHandle.h"
#include "archive/ZipUnpack.h"
#include "cloud/DatabaseFiles.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/Encoding.h"
#include "foundation/FileSystem.h"
#include "foundation/IniFile.h"
#include "foundation/LinkResolution.h"
#include "foundation/ModuleResources.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/Shell.h"
#include "foundation/StringUtil.h"
#include "foundation/TemplateInstaller.h"
#include "foundation/TextConvert.h"
#include "foundation/Version.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"

namespace lumvel {

namespace {

// Request addresses on the updates base.
constexpr wchar_t kDescriptionPath[] = L"update/description?version=%s";
constexpr wchar_t kRulesAnswerPath[] = L"update/rules?dataversion=%d";
constexpr wchar_t kLibraryAnswerPath[] = L"update/pages?version=%d";
// The download page on the service's site.
constexpr wchar_t kDownloadPagePath[] = L"download";

// Sections of the description; the first is also the settings file's
// section. A check of the variant reads them under the prefix only.
constexpr wchar_t kUpdaterSection[] = L"updater";
constexpr wchar_t kChangesSection[] = L"changes";
constexpr wchar_t kVariantPrefix[] = L"beta_";
// Keys; the offered version is keyed like the database's data version.
constexpr wchar_t kOfferedVersionKey[] = L"Version";
constexpr wchar_t kMinimumVersionKey[] = L"MinVersion";
constexpr wchar_t kAddressKey[] = L"Download";
constexpr wchar_t kNewerOnlyKey[] = L"NewerOnly";
constexpr wchar_t kManualKey[] = L"Manual";
constexpr wchar_t kExtraKey[] = L"Extra";
constexpr size_t kValueBuffer = 256;
constexpr wchar_t kAddressBlanks[] = L" \t\r\n";
// Each change line: a lead of 8 characters, the key, a line break.
constexpr wchar_t kChangeLinePrefix[] = L"      - ";
constexpr wchar_t kLineBreak[] = L"\r\n";
constexpr wchar_t kTempPrefix[] = L"upd";
// The version string of the program's version record.
constexpr wchar_t kFileVersionKey[] = L"FileVersion";

// Limits on what the service may send. A description and an answer are a
// few lines; archives are refused before they are unpacked when they would
// grow beyond the unpacked limit.
constexpr size_t kMaxDescriptionBytes = 64 * 1024;
constexpr size_t kMaxAnswerBytes = 2048;
constexpr uint32_t kMaxArchiveBytes = 64u << 20;
constexpr uint64_t kMaxUnpackedBytes = 256u << 20;
// Redirects each request of the updater follows itself.
constexpr int32_t kMaxUpdateRedirects = 3;
// Redirects of the library download followed here once the request task
// has stopped following (its limit, or a step down from https to http).
constexpr int32_t kMaxLibraryRedirects = 1;

// The steps of the chain: which reply OnResponse handles next.
enum Step : int32_t {
  kDescriptionStep = 0,
  kRulesAnswerStep = 1,
  kRulesArchiveStep = 2,
  kLibraryAnswerStep = 3,
  kLibraryArchiveStep = 4,
};

std::mutex& OpenerMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(const std::wstring&)>& Opener() {
  static std::function<void(const std::wstring&)> opener;
  return opener;
}

std::wstring UpdatesUrl(const wchar_t* pattern, const std::wstring& value) {
  std::wstring path;
  FormatString(path, pattern, value);
  return ServiceUrl(ServiceBase::Updates, path);
}
std::wstring UpdatesUrl(const wchar_t* pattern, int32_t value) {
  std::wstring path;
  FormatString(path, pattern, value);
  return ServiceUrl(ServiceBase::Updates, path);
}

// A fresh folder below the update folder, removed with everything in it when
// the object goes; the downloads of one step are written and unpacked there.
class WorkFolder {
 public:
  WorkFolder() {
    if (!EnsureDataFolder() || !CreateFolderChain(UpdateFolder())) return;
    std::string pattern = PathToNative(UpdateFolder() + L"work-XXXXXX");
    if (::mkdtemp(pattern.data()) != nullptr) path_ = PathFromNative(pattern) + L"/";
  }
  ~WorkFolder() {
    if (!path_.empty()) DeleteFolderTree(path_);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // "" when the folder could not be made.
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

// Writes the archive into the work folder and unpacks it there. The archive
// must hold exactly one file of the expected name at its top and nothing
// else, within the size limit; it is examined before anything is unpacked.
// Gives the unpacked file's path, or "".
std::wstring UnpackExpectedFile(const WorkFolder& work, const ByteBuffer& body,
                                const std::wstring& expectedName) {
  if (work.Path().empty() || body.Size == 0 || body.Size > kMaxArchiveBytes) return {};
  const std::wstring archive = work.Path() + L"download.zip";
  if (!WriteByteBufferFile(archive, body)) return {};

  ZipHandle* handle = OpenUnzipHandle(archive);
  if (handle == nullptr) return {};
  UnzipItem summary;
  UnzipItem item;
  const bool expected = GetUnzipItem(summary, -1, handle) == kZipOk && summary.index == 1 &&
                        GetUnzipItem(item, 0, handle) == kZipOk && item.name == expectedName &&
                        (item.attributes & kUnzipDirectory) == 0 &&
                        item.uncompressedSize <= kMaxUnpackedBytes;
  CloseUnzipHandle(handle);
  if (!expected) return {};

  const std::wstring folder = work.Path() + L"files/";
  std::vector<std::wstring> items;
  if (!ZipUnpackAll(items, folder, archive) || items.size() != 1) return {};
  const std::wstring file = folder + expectedName;
  if (items[0] != file || !FileExists(file)) return {};
  return file;
}

// Moves the checked file over the old copy in one step: until the rename,
// the old copy stays as it was.
bool ReplaceByRename(const std::wstring& from, const std::wstring& to) {
  std::error_code error;
  std::filesystem::rename(PathToNative(from), PathToNative(to), error);
  return !error;
}

}  // namespace

// ---- Pure parts ----

bool ReadUpdateDescription(const std::string& text, bool variant, UpdateDescription& out) {
  // The INI reader works on files: the text goes to a temporary file that is
  // deleted on return (it need not survive a crash, so it is written plainly,
  // not flushed). It is written as UTF-8, which the reader reads back
  // without loss.
  TempFile file;
  std::wstring path;
  if (!file.CreateInTempFolder(kTempPrefix, path)) return false;
  const std::string utf8 = WideToUtf8(Utf8ToWide(text));
  if (!WriteBytesToFile(path, utf8, utf8.size())) return false;

  const std::wstring prefix = variant ? kVariantPrefix : L"";
  const std::wstring main = prefix + settings_keys::kMainSection;
  out = UpdateDescription();
  out.OfferedVersion = ReadIniString(path, main, kOfferedVersionKey, L"", kValueBuffer);
  out.MinimumVersion = ReadIniString(path, main, kMinimumVersionKey, L"", kValueBuffer);
  out.DownloadUrl = ReadIniString(path, main, kAddressKey, L"", kValueBuffer);
  TrimLeft(out.DownloadUrl, kAddressBlanks);
  TrimRight(out.DownloadUrl, kAddressBlanks);
  out.NewerOnly = ReadIniNumber(path, main, kNewerOnlyKey, 1);
  out.Manual = ReadIniNumber(path, main, kManualKey, 0);
  out.ExtraText = ReadIniString(path, main, kExtraKey, L"", kValueBuffer);

  std::vector<std::wstring> keys;
  std::vector<std::wstring> values;
  out.UpdaterEntries = ReadIniSection(keys, values, prefix + kUpdaterSection, path);
  keys.clear();
  if (ReadIniSection(keys, values, prefix + kChangesSection, path) > 0) {
    for (const std::wstring& key : keys) out.ChangeList += kChangeLinePrefix + key + kLineBreak;
  }
  return true;
}

void EvaluateOffer(const UpdateDescription& description, const std::wstring& installed,
                   bool& byUpdater, bool& byHand) {
  byUpdater = false;
  byHand = false;
  if (description.OfferedVersion.empty()) return;
  const int32_t order = CompareVersions(description.OfferedVersion, installed);
  const bool newer = description.NewerOnly != 0 ? order == 1 : order != 0;
  if (!newer) return;
  if (description.UpdaterEntries > 0) {
    byUpdater = true;
    if (!description.MinimumVersion.empty()) {
      // The updater program serves installations from major.minor on.
      std::wstring prefix = installed;
      const size_t first = installed.find(kVersionSeparator);
      if (first != std::wstring::npos) {
        const size_t second = installed.find(kVersionSeparator, first + 1);
        if (second != std::wstring::npos) prefix = installed.substr(0, second);
      }
      if (CompareVersions(description.MinimumVersion, prefix) == 1) {
        byUpdater = false;
        byHand = true;
      }
    }
  }
  if (description.Manual != 0) {
    byUpdater = false;
    byHand = true;
  }
}

bool IsSecureUpdateAddress(const std::wstring& url) {
  if (!IsWebAddress(url)) return false;
  // The base rules (https, or http to a loopback host, no user) apply to the
  // address without its query.
  return IsAllowedServiceBase(url.substr(0, url.find_first_of(L"?#")));
}

std::wstring UpdateAnswerAddress(const std::string& body) {
  if (body.size() > kMaxAnswerBytes) return {};
  std::wstring address = NarrowToWide(body);
  TrimLeft(address, kAddressBlanks);
  TrimRight(address, kAddressBlanks);
  return IsSecureUpdateAddress(address) ? address : std::wstring();
}

std::wstring DownloadPageUrl() { return ServiceUrl(ServiceBase::Site, kDownloadPagePath); }

void OpenUpdateOffer(const UpdateInfo& offer) {
  const std::wstring url = offer.Kind == kOfferByDownload ? offer.DownloadUrl : DownloadPageUrl();
  // The same rule as for everything the updater fetches.
  if (!IsSecureUpdateAddress(url)) return;
  std::function<void(const std::wstring&)> opener;
  {
    std::lock_guard<std::mutex> guard(OpenerMutex());
    opener = Opener();
  }
  if (opener) {
    opener(url);
  } else {
    OpenUrl(url);
  }
}

void SetUpdateUrlOpenerForTesting(std::function<void(const std::wstring&)> opener) {
  std::lock_guard<std::mutex> guard(OpenerMutex());
  Opener() = std::move(opener);
}

// ---- The chain ----

Updater::~Updater() { ReleaseTask(); }

void Updater::ReleaseTask() {
  if (task_ == nullptr) return;
  // No callback reaches this object once RemoveTask has returned.
  DownloadManager::Instance().RemoveTask(task_);
  task_ = nullptr;
}

bool Updater::IsChecking() const {
  return task_ != nullptr && task_->Thread != nullptr && task_->Thread->IsRunning();
}

void Updater::StartCheck(bool variant) {
  ReleaseTask();
  variant_ = variant;
  step_ = kDescriptionStep;
  redirects_ = 0;
  const std::wstring url = UpdatesUrl(kDescriptionPath, UrlEncode(ProgramVersionString(), true));
  if (url.empty()) return;  // the updates service is off
  StartRequest(url);
}

void Updater::StartRequest(const std::wstring& url) {
  auto* task = new HttpTask(this);
  task->AutoRemove = 0;
  task->ClientTag = ServiceClientTag;
  task->Referer = url;
  task->RedirectLimit = kMaxUpdateRedirects;
  // The chain ends with an archive; the description and the answers are
  // held to their own smaller limits once they have arrived.
  task->MaxBodySize = kMaxArchiveBytes;
  task_ = task;
  DownloadManager& manager = DownloadManager::Instance();
  manager.AddTask(task, url, L"");
  // A stopping manager deletes the task at once.
  if (!manager.ContainsTask(task)) task_ = nullptr;
}

std::wstring Updater::OnResponse(HttpTask* task, bool failed, Event*) {
  switch (step_) {
    case kDescriptionStep:
      return ParseUpdateDescription(task, failed);
    case kRulesAnswerStep:
      return TakeAnswerAddress(task, failed, kRulesArchiveStep);
    case kRulesArchiveStep:
      return InstallDatabaseUpdate(task, failed);
    case kLibraryAnswerStep:
      return TakeAnswerAddress(task, failed, kLibraryArchiveStep);
    case kLibraryArchiveStep:
      return InstallLibraryArchive(task, failed);
    default:
      return {};
  }
}

std::wstring Updater::ParseUpdateDescription(HttpTask* task, bool failed) {
  if (failed) return {};
  const std::string body = task->GetBodyString();
  UpdateDescription description;
  if (body.size() > kMaxDescriptionBytes || !ReadUpdateDescription(body, variant_, description))
    return {};
  AppSettings::Instance().SetLastUpdateCheckTime(static_cast<int64_t>(::time(nullptr)));

  UpdateInfo offer;
  offer.ChangeList = description.ChangeList;
  offer.OfferedVersion = description.OfferedVersion;
  offer.ExtraText = description.ExtraText;
  offer.Variant = variant_;
  const std::wstring installed = GetFileVersionString(MainProgramPath(), kFileVersionKey);
  bool byUpdater = false;
  bool byHand = false;
  EvaluateOffer(description, installed, byUpdater, byHand);
  if (Report && Listener != nullptr) {
    if (byUpdater) {
      offer.Kind = kOfferThroughUpdater;
      Listener->OnUpdateOffer(kOfferThroughUpdater, L"", offer);
    } else if (byHand) {
      offer.Kind = kOfferByDownload;
      offer.DownloadUrl = description.DownloadUrl;
      Listener->OnUpdateOffer(kOfferByDownload, offer.DownloadUrl, offer);
    } else {
      Listener->OnNoUpdate();
    }
  }
  if (DescriptionOnly) return {};
  task->ClientTag = ServiceClientTag;
  step_ = kRulesAnswerStep;
  return UpdatesUrl(kRulesAnswerPath, StringToInt(BookshelfDb::Instance().GetDataVersion()));
}

std::wstring Updater::TakeAnswerAddress(HttpTask* task, bool failed, int32_t nextStep) {
  if (failed) return {};
  const std::wstring address = UpdateAnswerAddress(task->GetBodyString());
  if (address.empty()) return {};
  // The archives may lie anywhere: they are not the service's requests.
  task->ClientTag.clear();
  step_ = nextStep;
  redirects_ = 0;
  return address;
}

std::wstring Updater::InstallDatabaseUpdate(HttpTask* task, bool failed) {
  if (!failed) {
    WorkFolder work;
    const std::wstring candidate =
        UnpackExpectedFile(work, task->GetDecodedBody(), kDatabaseFileName);
    // The rules in use come from the newer of the shipped and the updated
    // copy; only a newer sound database takes the updated copy's place.
    if (!candidate.empty() && IsSoundDatabaseFile(candidate)) {
      const int32_t version = ReadDataVersion(candidate);
      const int32_t current =
          std::max(ReadDataVersion(ShippedDatabasePath()), ReadDataVersion(UpdatedDatabasePath()));
      if (version > current && Listener != nullptr &&
          ReplaceByRename(candidate, UpdatedDatabasePath())) {
        Listener->OnUpdateOffer(kOfferRulesReplaced, L"", UpdateInfo());
      }
    }
  }
  task->ClientTag = ServiceClientTag;
  step_ = kLibraryAnswerStep;
  return UpdatesUrl(kLibraryAnswerPath, ReadLibraryVersion(ResourceLibraryPath()));
}

std::wstring Updater::InstallLibraryArchive(HttpTask* task, bool failed) {
  if (failed) {
    // A redirect that the task did not follow itself (its own limit, or one
    // from https down to http) is followed here a few times, to https only.
    const std::wstring location = task->GetLocation();
    if (task->GetStatus() != 302 || location.empty() || redirects_ >= kMaxLibraryRedirects)
      return {};
    const std::wstring next = CombineUrl(location, task->GetUrl());
    if (!IsSecureUpdateAddress(next)) return {};
    ++redirects_;
    return next;
  }
  WorkFolder work;
  const std::wstring candidate =
      UnpackExpectedFile(work, task->GetDecodedBody(), kResourceLibraryFileName);
  if (!candidate.empty()) ReplaceResourceLibrary(candidate);
  return {};
}

bool Updater::ReplaceResourceLibrary(const std::wstring& candidate) {
  // Read from the file, never loaded: its resource table must read and name
  // a newer resource set than the library in use.
  ModuleResources resources;
  if (!resources.Open(candidate)) return false;
  if (ReadLibraryVersion(candidate) <= ReadLibraryVersion(ResourceLibraryPath())) return false;
  if (!ReplaceByRename(candidate, UpdatedResourceLibraryPath())) return false;
  ExtractTemplates();
  return true;
}

}  // namespace lumvel
