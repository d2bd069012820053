/*
 * Exercises the two senders that report extraction failures and opened books, against a fake
 * report service. A report call queues an item and sends the one at the front; an acknowledging
 * reply removes it and lets the next follow on the same chain. Without an acknowledgement the
 * chain stops and the item stays at the front until another report sets it going again. Sending is
 * asynchronous, so the tests set the fake's reply first, then wait on its request count or on the
 * sender's queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "sources/ReportSenders.h"
#include "tests/support/SourcesTestSupport.h"

namespace lumvel::test {
namespace {

class ReportSendersTest : public SourcesTest {
 protected:
  void SetUp() override {
    SourcesTest::SetUp();
    ASSERT_TRUE(service_.Install());
  }

  // The value of `name` in the service's request number `index`.
  std::string Param(size_t index, const std::string& name) {
    const auto params = service_.Params();
    // Marker texts let a check tell a missing request or parameter from one that was sent empty,
    // and a wrong index fails the comparison instead of reading out of range.
    if (index >= params.size()) return "<no request>";
    const auto found = params[index].find(name);
    return found == params[index].end() ? "<missing>" : found->second;
  }

  FakeReportService service_;
};

TEST_F(ReportSendersTest, AnUnacknowledgedReportIsSentAgainBeforeTheNext) {
  service_.Accept(false);
  FailureReportSender sender;
  sender.ReportExtractFailure(L"first", kReportChapterList, L"site", kReportNothingFound);
  ASSERT_TRUE(WaitFor([&] { return service_.Count() == 1; }));
  // The request is counted before the sender has dealt with the reply, so the queue gets time to
  // change before it is looked at.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sender.QueuedReports().size(), 1u);  // not acknowledged: kept

  // Queuing the second sends the first again; the second waits behind it.
  sender.ReportExtractFailure(L"second", kReportChapterText, L"site", kReportRequestFailed);
  ASSERT_TRUE(WaitFor([&] { return service_.Count() == 2; }));
  EXPECT_EQ(Param(1, "text"), "first");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(service_.Count(), 2u);
  ASSERT_EQ(sender.QueuedReports().size(), 2u);

  // Acknowledged: the first goes, the second follows on the same chain.
  service_.Accept(true);
  sender.ReportExtractFailure(L"third", kReportBookPage, L"site", kReportExtracted);
  ASSERT_TRUE(WaitFor([&] { return sender.QueuedReports().empty(); }));
  // The first report was sent twice without success and once more with it, then the second and
  // third once each: 3 + 1 + 1 = 5.
  ASSERT_EQ(service_.Count(), 5u);
  EXPECT_EQ(Param(2, "text"), "first");
  EXPECT_EQ(Param(3, "text"), "second");
  EXPECT_EQ(Param(4, "text"), "third");
  // The second report shows how the constants travel: chapter text as kind 4, a failed request as
  // outcome 2.
  EXPECT_EQ(Param(3, "kind"), "4");
  EXPECT_EQ(Param(3, "outcome"), "2");
  for (const std::string& tag : service_.ClientTags()) EXPECT_EQ(tag, "lumvel");
}

TEST_F(ReportSendersTest, TheSuccessStatusIsComparedIgnoringCase) {
  struct Case {
    const char* reply;
    bool acknowledged;
  };
  const Case cases[] = {
      {"{\"status\":\"OK\"}", true},
      {"{\"status\":\"Ok\",\"data\":1}", true},
      {"{\"status\":\"okay\"}", false},
      {"{\"state\":\"ok\"}", false},
      {"not json", false},
      {"", false},
  };
  for (const Case& c : cases) {
    service_.SetReply(c.reply);
    // A new sender for each case starts with an empty queue. With a shared one, an unacknowledged
    // report from an earlier case would be sent ahead of this one.
    OpenReportSender sender;
    const size_t before = service_.Count();
    sender.ReportBookOpened(L"Book", L"Site", 3);
    ASSERT_TRUE(WaitFor([&] { return service_.Count() == before + 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The status has to match as a whole: "Ok" acknowledges, "okay" does not, and a reply that is
    // empty or not JSON counts as a refusal.
    EXPECT_EQ(sender.QueuedReports().empty(), c.acknowledged) << c.reply;
  }
}

TEST_F(ReportSendersTest, AddressesCarryEncodedTextsTheKeyAndTheSignature) {
  FailureReportSender failures;
  failures.ReportExtractFailure(L"", kReportSearchPage, L"my site", kReportRequestFailed);
  ASSERT_TRUE(WaitFor([&] { return failures.QueuedReports().empty() && service_.Count() == 1; }));
  const std::wstring key = AppSettings::Instance().ApplicationKey();
  EXPECT_EQ(Param(0, "text"), "");
  EXPECT_EQ(Param(0, "source"), "my site");
  EXPECT_EQ(Param(0, "key"), WideToUtf8(key));
  // The payload of an empty text is the source and the two numbers.
  EXPECT_EQ(Utf8ToWide(Param(0, "sign")), RequestSignature(L"my site12", key));
  // Spelled out by hand, the signature is the MD5 of application key, payload and signing key in
  // that order, so a change of order inside RequestSignature shows up here.
  EXPECT_EQ(Utf8ToWide(Param(0, "sign")),
            Md5HexOfText(key + L"my site12" + AppSettings::Instance().RequestSigningKey()));
  EXPECT_NE(service_.Targets()[0].find("text=&"), std::string::npos);

  OpenReportSender opens;
  opens.ReportBookOpened(L"\u661f\u8fb0 \U0001F600", L"Site & Co", 7);
  ASSERT_TRUE(WaitFor([&] { return service_.Count() == 2; }));
  const std::string target = service_.Targets()[1];
  // The target begins with a slash, so the path is found at index 1. The space is sent as %20, and
  // the & of the site name as %26, which keeps it from ending the parameter early.
  EXPECT_EQ(
      target.find("report/open?n=7&book=%E6%98%9F%E8%BE%B0%20%F0%9F%98%80&site=Site%20%26%20Co"),
      1u)
      << target;
  EXPECT_EQ(Param(1, "book"), WideToUtf8(L"\u661f\u8fb0 \U0001F600"));
}

TEST_F(ReportSendersTest, NothingIsSentWhileTheReportBaseIsOff) {
  ASSERT_TRUE(SetServiceBase(ServiceBase::Reports, L""));
  FailureReportSender failures;
  OpenReportSender opens;
  failures.ReportExtractFailure(L"t", 1, L"s", 2);
  opens.ReportBookOpened(L"b", L"s", 1);
  // Reports made while the base is off are dropped at the call and not kept for a later send.
  EXPECT_TRUE(failures.QueuedReports().empty());
  EXPECT_TRUE(opens.QueuedReports().empty());
  // Only https or loopback bases are taken at all.
  EXPECT_FALSE(SetServiceBase(ServiceBase::Reports, L"http://reports.example"));
  // The refused address left the base off, so this report goes nowhere either.
  failures.ReportExtractFailure(L"t", 1, L"s", 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(service_.Count(), 0u);
}

TEST_F(ReportSendersTest, TheQueueIsBounded) {
  service_.Accept(false);
  FailureReportSender sender;
  // Nothing is acknowledged, so nothing leaves the queue. A full queue turns new reports away
  // instead of pushing out old ones, and the last 20 of this loop are the ones lost.
  for (size_t i = 0; i < MaxQueuedReports + 20; ++i) {
    sender.ReportExtractFailure(L"text " + std::to_wstring(i), 4, L"site", 3);
  }
  const std::vector<FailureReportItem> queued = sender.QueuedReports();
  ASSERT_EQ(queued.size(), MaxQueuedReports);
  EXPECT_EQ(queued.front().Text, L"text 0");  // the oldest stays first
  EXPECT_EQ(queued.back().Text, L"text " + std::to_wstring(MaxQueuedReports - 1));
  EXPECT_EQ(queued.front().PageKind, 4);
  EXPECT_EQ(queued.front().Outcome, 3);
  EXPECT_EQ(queued.front().Source, L"site");
}

TEST_F(ReportSendersTest, TheProcessWideSendersAreSingletons) {
  EXPECT_EQ(&FailureReportSender::Instance(), &FailureReportSender::Instance());
  EXPECT_EQ(&OpenReportSender::Instance(), &OpenReportSender::Instance());
  OpenReportSender::Instance().ReportBookOpened(L"Book", L"Site", 1);
  ASSERT_TRUE(WaitFor([&] { return service_.Count() == 1; }));
  // The process-wide sender outlives the fixture, so waiting for its queue to empty keeps this
  // report from turning up in a later test.
  ASSERT_TRUE(WaitFor([&] { return OpenReportSender::Instance().QueuedReports().empty(); }));
}

}  // namespace
}  // namespace lumvel::test
