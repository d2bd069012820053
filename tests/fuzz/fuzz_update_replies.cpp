// What the updater and the user account read from the service, on arbitrary
// bytes: the update description with the offer decision, the answer that
// names an update archive, and the profile reply with its picture.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud/OnlineUpdater.h"
#include "cloud/UserAccount.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  for (bool variant : {false, true}) {
    lumvel::UpdateDescription description;
    if (!lumvel::ReadUpdateDescription(body, variant, description)) continue;
    bool byUpdater = false;
    bool byHand = false;
    lumvel::EvaluateOffer(description, L"1.0.0.1", byUpdater, byHand);
    if (byUpdater && byHand) __builtin_trap();
    if ((byUpdater || byHand) && description.OfferedVersion.empty()) __builtin_trap();
  }

  const std::wstring address = lumvel::UpdateAnswerAddress(body);
  if (!address.empty() && !lumvel::IsSecureUpdateAddress(address)) __builtin_trap();
  if (address.find_first_of(L" \t\r\n") != std::wstring::npos) __builtin_trap();

  lumvel::ProfileReply reply;
  reply.Number1 = 7;
  if (lumvel::ParseProfileReply(body, reply) &&
      reply.Picture.size() > lumvel::kMaxAccountPictureBytes)
    __builtin_trap();
  return 0;
}
