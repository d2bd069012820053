#pragma once

// The online updater: one chain of requests on one task that (0) fetches the
// update description and tells its listener whether a newer program is
// offered, (1, 2) asks for a rules-database update for the installed data
// version and installs it, and (3, 4) asks for a newer resource library
// (leafpack.so) and installs it.
//
// The program folder is read-only: what the updater installs goes to the
// data folder (UpdatedDatabasePath, UpdatedResourceLibraryPath) and is used
// from there while it is newer than what ships beside the program. Every
// address is https (http only to a loopback host, for tests); with the
// updates service off (an empty base) nothing is sent. A download is
// unpacked into a fresh work folder, must hold exactly the one file expected
// and must pass its check (a database: integrity_check and every table; a
// library: its resource table reads and names a newer resource set; neither
// is loaded or run) before it replaces the old copy by rename.
//
// There is no separate updater program: an offer is acted on by opening a
// page in the browser (OpenUpdateOffer).

#include <cstdint>
#include <functional>
#include <string>

#include "http/HttpTaskOwner.h"

namespace lumvel {

class HttpTask;

// OnUpdateOffer codes.
inline constexpr int32_t kOfferThroughUpdater = 0;  // a newer program; text empty
inline constexpr int32_t kOfferByDownload = 1;      // a newer program; text: download address
inline constexpr int32_t kOfferRulesReplaced = 2;   // a new rules database installed

// One offer of a newer program version.
struct UpdateInfo {
  std::wstring ChangeList;  // one line per change, each ending in "\r\n"
  std::wstring OfferedVersion;
  std::wstring ExtraText;
  int32_t Kind = 0;          // kOfferThroughUpdater or kOfferByDownload
  std::wstring DownloadUrl;  // set for kOfferByDownload
  bool Variant = false;      // the variant of the check that found it
};

// Told what the chain found. Both operations run on the request task's
// worker thread, under its lock: copy what is needed and hand the work to
// the user-interface thread.
class UpdaterListener {
 public:
  // The description held no offer (only with the report flag set).
  virtual void OnNoUpdate() = 0;
  // An offer (codes 0 and 1, only with the report flag set), or the new
  // rules database is in place (code 2, `info` empty): the listener then has
  // the data upgraded by a second run of the program and the rules reloaded.
  virtual void OnUpdateOffer(int32_t code, const std::wstring& text, const UpdateInfo& info) = 0;

 protected:
  ~UpdaterListener() = default;
};

// The values of one update description.
struct UpdateDescription {
  std::wstring OfferedVersion;  // dotted; "" when none is offered
  std::wstring MinimumVersion;  // major.minor that the updater program serves
  std::wstring DownloadUrl;     // trimmed
  int64_t NewerOnly = 1;        // not 0: only a higher version is an offer
  int64_t Manual = 0;           // not 0: every offer needs the manual download
  std::wstring ExtraText;
  int32_t UpdaterEntries = 0;  // entries of the updater-program section
  std::wstring ChangeList;     // one line per key of the change section
};

// Reads a description from UTF-8 INI text; `variant` selects the prefixed
// section names (and only those). Values that are missing keep their
// defaults. False when the text cannot be written to its temporary file.
bool ReadUpdateDescription(const std::string& text, bool variant, UpdateDescription& out);

// Whether the description offers a program newer than `installed` (a dotted
// version): byUpdater through the updater program, byHand by a manual
// download; at most one of the two is true.
void EvaluateOffer(const UpdateDescription& description, const std::wstring& installed,
                   bool& byUpdater, bool& byHand);

// The address of a rules or library answer: the whole body, trimmed of blanks
// and line breaks, when it is one https address (http only to a loopback
// host) without blanks or control characters; "" otherwise.
std::wstring UpdateAnswerAddress(const std::string& body);

// True for an https address, or an http(s) address to a loopback host,
// without user information: the only addresses the updater fetches or opens.
bool IsSecureUpdateAddress(const std::wstring& url);

// The program's download page on the service's site; "" while the site is off.
std::wstring DownloadPageUrl();

// Acts on an offer the user accepted: opens the offer's download address
// (kOfferByDownload) or the download page (kOfferThroughUpdater, since no
// separate updater program exists here) in the browser. Nothing for an
// address that is not a web address.
void OpenUpdateOffer(const UpdateInfo& offer);
// Replaces the browser call of OpenUpdateOffer (tests); empty restores it.
void SetUpdateUrlOpenerForTesting(std::function<void(const std::wstring&)> opener);

class Updater : public HttpTaskOwner {
 public:
  Updater() = default;
  // Releases the running task (no callback follows once it returns).
  virtual ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Releases a running task and starts the chain at the description. Does
  // nothing more while the updates service is off.
  void StartCheck(bool variant);

  // HttpTaskOwner, on the task's worker thread.
  std::wstring OnResponse(HttpTask* task, bool failed, Event* stopEvent) override;
  void OnProgress(HttpTask*, int32_t, double) override {}

  // Set by the owner before StartCheck. The listener is not owned.
  UpdaterListener* Listener = nullptr;
  bool DescriptionOnly = false;  // end the chain after the description
  bool Report = false;           // tell the listener the description's result

  bool Variant() const { return variant_; }
  // True while the chain of the last StartCheck is still going.
  bool IsChecking() const;

 private:
  void StartRequest(const std::wstring& url);
  void ReleaseTask();
  std::wstring ParseUpdateDescription(HttpTask* task, bool failed);
  std::wstring InstallDatabaseUpdate(HttpTask* task, bool failed);
  std::wstring InstallLibraryArchive(HttpTask* task, bool failed);
  // Moves a checked, newer library into the update folder and writes the
  // pages out of it; false (nothing changed) otherwise.
  static bool ReplaceResourceLibrary(const std::wstring& candidate);
  std::wstring TakeAnswerAddress(HttpTask* task, bool failed, int32_t nextStep);

  HttpTask* task_ = nullptr;
  bool variant_ = false;
  int32_t step_ = 0;
  int32_t redirects_ = 0;  // followed by hand in the library step
};

}  // namespace lumvel
