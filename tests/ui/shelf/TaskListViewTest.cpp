// The download-task list: its rows' states, clicks and notifications,
// filter, sort, stripes and the synchronisation with the shelf's books, in
// a real window under the virtual display, on a real database.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "database/Database.h"
#include "database/SourceNames.h"
#include "foundation/AppFolders.h"
#include "foundation/TextConvert.h"
#include "tests/support/TempDir.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiWindow.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel::test {
namespace {

// The tests put a real task list into a real window, change its rows through the list or directly,
// and then compare three views of the result: the row objects, the notifications the window
// recorded, and the rows of the GTK model behind the list. Rows come in through AddOrUpdate or
// Synchronize and are looked up again by source and key. What a row sends is appended to the
// window's record, so a test clears that record just before the step it measures. The database and
// the sort key outlive a single list, so the fixture sets them up before the window opens and puts
// the sort key back while the list still exists.
constexpr int32_t kStart = static_cast<int32_t>(TaskRowCell::StartButton);
constexpr int32_t kCheck = static_cast<int32_t>(TaskRowCell::Check);
constexpr int32_t kName = static_cast<int32_t>(TaskRowCell::NameLink);
constexpr int32_t kLastRead = static_cast<int32_t>(TaskRowCell::LastReadLink);
constexpr int32_t kNewest = static_cast<int32_t>(TaskRowCell::NewestLink);
constexpr int32_t kStatus = static_cast<int32_t>(TaskRowCell::StatusText);
constexpr int32_t kCounter = static_cast<int32_t>(TaskRowCell::Counter);
constexpr int32_t kResume = static_cast<int32_t>(TaskRowCell::ResumeButton);
constexpr int32_t kPause = static_cast<int32_t>(TaskRowCell::PauseButton);

// The task list with a view of its GTK model: how many model rows it
// shows and how many rows were ever inserted into it.
class ProbedTaskList : public TaskListView {
 public:
  // Null as long as the list has no widget or its widget is not a tree view; callers have to
  // expect that.
  GtkTreeModel* Model() const {
    GtkWidget* view = GetStyledWidget();
    return view && GTK_IS_TREE_VIEW(view) ? gtk_tree_view_get_model(GTK_TREE_VIEW(view)) : nullptr;
  }
  int32_t ModelLines() const {
    GtkTreeModel* model = Model();
    // A missing model gives -1, so a comparison with an empty list's 0 fails instead of passing by
    // accident.
    return model ? gtk_tree_model_iter_n_children(model, nullptr) : -1;
  }
  // Counts from now on how often the view gets a new model and how many
  // model rows are inserted into the model it shows.
  void CountModelWork() {
    // Call this once per list and after the widget exists: a further call would connect the
    // handlers again, and each event would then count twice.
    replacedModels = 0;
    insertedRows = 0;
    // A change of the view's model property ends in OnModel, which moves the row counting on to
    // the new model.
    g_signal_connect(GetStyledWidget(), "notify::model", G_CALLBACK(OnModel), this);
    Watch(Model());
  }
  // Counts only from CountModelWork on; a view that is given null and then a model counts as one
  // replacement.
  int32_t replacedModels = 0;
  int32_t insertedRows = 0;

 private:
  void Watch(GtkTreeModel* model) {
    // Insertions count from this connection on. Rows put into a model before the view shows it are
    // therefore not in insertedRows.
    if (model) g_signal_connect(model, "row-inserted", G_CALLBACK(OnInserted), this);
  }
  static void OnModel(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<ProbedTaskList*>(data);
    // The view may be set to null while its model is refilled; that step is neither counted nor
    // watched.
    if (GtkTreeModel* model = self->Model()) {
      ++self->replacedModels;
      self->Watch(model);
    }
  }
  static void OnInserted(GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer data) {
    ++static_cast<ProbedTaskList*>(data)->insertedRows;
  }
};

// One notification as it arrived. The key is copied at once because the row may be deleted by the
// delayed clean-up before a test reads the record.
struct Seen {
  int32_t type = 0;
  std::wstring key;  // the sending task row's book key; "" for other senders
  // Meant for comparing addresses; after a removal the row behind it may be gone, so those tests
  // read the key instead.
  UiControl* sender = nullptr;
};

// The window is the notification sink of the tests: it builds the list when it is created and
// keeps what it is told, in order of arrival.
class TaskWindow : public UiWindow {
 public:
  // Null until OnCreate has run, so it is read after Create.
  ProbedTaskList* list = nullptr;
  std::vector<Seen> seen;

  // Reduces the record to its types, so that one comparison checks kind, number and order of the
  // notifications together.
  std::vector<int32_t> Types() const {
    std::vector<int32_t> types;
    for (const Seen& s : seen) types.push_back(s.type);
    return types;
  }

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    // The list becomes the root control; the window keeps the plain pointer for the tests and does
    // not delete it itself.
    list = new ProbedTaskList();
    list->SetId(114);
    GetPaintManager().AttachRoot(list);
    // The window registers itself here so that Notify below hears what the rows send.
    GetPaintManager().AddNotifier(this);
    return 0;
  }
  void Notify(NotifyEvent& event) override {
    Seen s;
    s.type = event.type;
    s.sender = event.sender;
    // The type is asked before the cast, as other controls may send too; those, and a null sender,
    // leave the key empty.
    if (event.sender && event.sender->Cast(kTypeTaskRow)) {
      s.key = static_cast<TaskRow*>(event.sender)->GetBook().BookId;
    }
    seen.push_back(s);
  }
};

// Builds a distinct record from one key: Book(L"a", 30) has the title 书a, the author 作者a and was
// last opened at 30. Being on the shelf, it is also among the books the database loads for the
// shelf.
BookRecord Book(const std::wstring& key, int64_t lastOpen = 0) {
  BookRecord book;
  book.Source = L"site";
  book.BookId = key;
  book.Title = L"书" + key;
  book.Author = L"作者" + key;
  book.LastOpenTime = lastOpen;
  book.OnShelf = 1;
  return book;
}

class TaskListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::Reset();
    // The data folder is redirected before EnsureDataFolder and DatabasePath are called, so the
    // database is created in the temporary directory and not in the user's own data.
    dataHome_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_ / "data").string());
    ASSERT_TRUE(EnsureDataFolder());
    BookshelfDb::Instance().Open(DatabasePath());
    ASSERT_TRUE(BookshelfDb::Instance().IsOpen());
    BookshelfDb::Instance().CreateSchema();
    // Read before the SortBy below changes it. TearDown restores this value, and one test checks
    // it as the key in force before any choice.
    sortKey_ = TaskListView::GetSortKey();
    ASSERT_NE(window_.Create(0, L"tasks", kMainWindowStyle, 0, 60, 60, 900, 600), 0u);
    window_.ShowWindow();
    // The window reaches its size through the event loop, so the tests wait for the width instead
    // of reading it straight after ShowWindow.
    uitest::PumpUntil([&] { return window_.GetWindowRect().Width() == 900; });
    list_ = window_.list;
    ASSERT_NE(list_, nullptr);
    // A fixed key gives each test a known order: the book opened last comes first.
    list_->SortBy(kTaskSortLastOpen);
  }
  void TearDown() override {
    // The list belongs to the window, so the sort key is put back before the window goes; then the
    // loop runs once more before the database closes.
    list_->SortBy(sortKey_);
    window_.DestroyWindow();
    uitest::Pump(20);
    BookshelfDb::Instance().Close();
    uitest::Reset();
  }

  // Finds books of the source "site" only; null when there is no such row. Tests with other
  // sources call FindTaskRow themselves.
  TaskRow* Row(const std::wstring& key) { return list_->FindTaskRow(L"site", key); }
  // The books' keys of the rows in display order (hidden rows too).
  std::vector<std::wstring> Keys() const {
    std::vector<std::wstring> keys;
    for (int32_t i = 0; i < list_->GetCount(); ++i) {
      keys.push_back(static_cast<TaskRow*>(list_->GetItemAt(i))->GetBook().BookId);
    }
    return keys;
  }
  std::vector<std::wstring> ShownKeys() const {
    std::vector<std::wstring> keys;
    for (int32_t i = 0; i < list_->GetCount(); ++i) {
      auto* row = static_cast<TaskRow*>(list_->GetItemAt(i));
      // A filtered row stays in the list and is merely invisible, which is why this differs from
      // Keys.
      if (row->IsVisible()) keys.push_back(row->GetBook().BookId);
    }
    return keys;
  }
  // The model rows of the visible rows, counted from their lines.
  int32_t ExpectedModelLines() const {
    int32_t lines = 0;
    for (int32_t i = 0; i < list_->GetCount(); ++i) {
      auto* row = static_cast<TaskRow*>(list_->GetItemAt(i));
      // A row takes one model row per visible line: an idle row takes one, a row with its second
      // line shown takes two. Two idle rows and a running one give 4.
      if (row->IsVisible()) lines += row->CountVisibleLines();
    }
    return lines;
  }
  static std::wstring CellText(TaskRow* row, int32_t id) {
    const UiCell* cell = row->FindCell(id);
    // A missing cell gives a text that stands out in a failed comparison, where reading through
    // the null pointer would crash.
    return cell ? cell->text : L"<no cell>";
  }
  static bool SecondLineShown(TaskRow* row) {
    // Lines count from 0, so 1 is the second line, the one with status and progress.
    const UiRowLine* line = row->GetLine(1);
    return line != nullptr && line->visible;
  }

  TempDir dir_;
  std::unique_ptr<ScopedEnv> dataHome_;
  TaskWindow window_;
  ProbedTaskList* list_ = nullptr;
  int32_t sortKey_ = 0;
};

// ---- Row states ----

enum class From { Idle, Running, Finished, Failed, FailedWhileIdle };
// What is done to the row once it has been brought into its From state.
enum class Op { Start, Stop, Rearm, MarkFailed, MarkFinished, Progress };

// One transition: the starting state and the operation, then everything expected to be seen
// afterwards.
struct StateCase {
  From from;
  Op op;
  // A failed row reports the idle state too; only the visible second line tells the two apart.
  int32_t state;
  bool secondLine;
  int32_t progress;
  // The exact notifications of the operation, in order; an empty list means that it must stay
  // silent.
  std::vector<int32_t> notes;
  bool startEnabled;
};

// Each case gets a row of its own, s0 to s18, and the rows stay in the list. The model check at
// the end of a case therefore also covers the rows of the cases before it.
TEST_F(TaskListViewTest, RowStatesFollowTheirTransitionsExactly) {
  const int32_t idle = TASK_ROW_IDLE, running = TASK_ROW_RUNNING, done = TASK_ROW_FINISHED;
  const std::vector<int32_t> none, start{NOTIFY_TASK_START}, stop{NOTIFY_TASK_STOP};
  // Start notifies from idle and failed but does nothing on a running or finished row. Stop
  // notifies from each state, even idle, and resets progress to 0. A failed row keeps its 30
  // through Rearm and through a new Start. MarkFailed on a row that was not running leaves its
  // second line hidden.
  const std::vector<StateCase> cases = {
      {From::Idle, Op::Start, running, true, 0, start, false},
      {From::Running, Op::Start, running, true, 30, none, false},
      {From::Finished, Op::Start, done, false, 0, none, false},
      {From::Failed, Op::Start, running, true, 30, start, false},
      {From::Idle, Op::Stop, idle, false, 0, stop, true},
      {From::Running, Op::Stop, idle, false, 0, stop, true},
      {From::Finished, Op::Stop, idle, false, 0, stop, true},
      {From::Failed, Op::Stop, idle, false, 0, stop, true},
      {From::Idle, Op::Rearm, idle, false, 0, none, true},
      {From::Running, Op::Rearm, running, true, 30, none, false},
      {From::Finished, Op::Rearm, idle, false, 0, none, true},
      {From::Failed, Op::Rearm, idle, true, 30, none, true},
      {From::Idle, Op::MarkFailed, idle, false, 0, none, true},
      {From::Running, Op::MarkFailed, idle, true, 30, none, true},
      {From::FailedWhileIdle, Op::MarkFailed, idle, false, 0, none, true},
      {From::Idle, Op::MarkFinished, done, false, 0, none, false},
      {From::Running, Op::MarkFinished, done, false, 0, none, false},
      {From::Failed, Op::MarkFinished, done, false, 0, none, false},
      {From::Running, Op::Progress, running, true, 70, none, false},
  };
  int n = 0;
  for (const StateCase& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    const std::wstring key = L"s" + std::to_wstring(n++);
    list_->AddOrUpdate(Book(key));
    TaskRow* row = Row(key);
    ASSERT_NE(row, nullptr);
    switch (c.from) {
      case From::Idle:
        break;
      case From::Running:
        row->Start();
        // 3 of 10 gives 30, the progress that the cases starting from Running and Failed either
        // keep or lose.
        row->SetProgress(3, 10);
        break;
      case From::Finished:
        row->MarkFinished();
        break;
      case From::Failed:
        // The row has to run first: marking an idle row as failed would leave it looking idle,
        // which is the FailedWhileIdle case.
        row->Start();
        row->SetProgress(3, 10);
        row->MarkFailed();
        break;
      case From::FailedWhileIdle:
        row->MarkFailed();
        break;
    }
    // Bringing the row into its state may already have sent a start notification, which must not
    // count for the operation.
    window_.seen.clear();
    switch (c.op) {
      case Op::Start: row->Start(); break;
      case Op::Stop: row->Stop(); break;
      case Op::Rearm: row->Rearm(); break;
      case Op::MarkFailed: row->MarkFailed(); break;
      case Op::MarkFinished: row->MarkFinished(); break;
      case Op::Progress: row->SetProgress(7, 10); break;
    }
    EXPECT_EQ(row->GetState(), c.state);
    EXPECT_EQ(SecondLineShown(row), c.secondLine);
    EXPECT_EQ(row->GetProgress(), c.progress);
    EXPECT_EQ(window_.Types(), c.notes);
    for (const Seen& s : window_.seen) EXPECT_EQ(s.sender, row);
    // The start button is usable exactly when the row is neither running nor finished, so a failed
    // row can be started again.
    EXPECT_EQ(row->FindCell(kStart)->enabled, c.startEnabled);
    // The model shows exactly the visible lines of the rows.
    EXPECT_EQ(list_->ModelLines(), ExpectedModelLines());
  }
}

TEST_F(TaskListViewTest, RunningAndFailedRowsShowTheirTextsAndButtons) {
  list_->AddOrUpdate(Book(L"a"));
  TaskRow* row = Row(L"a");
  ASSERT_NE(row, nullptr);
  // Kept as the reference for the later steps, which tell the tips apart by their length and by
  // comparison with this one.
  const std::wstring startTip = row->FindCell(kStart)->toolTip;
  EXPECT_EQ(startTip.size(), 4u);

  row->Start();
  EXPECT_EQ(CellText(row, kStatus).size(), 7u);  // waiting
  EXPECT_EQ(CellText(row, kCounter).size(), 4u);
  EXPECT_TRUE(row->FindCell(kPause)->visible);
  EXPECT_FALSE(row->FindCell(kResume)->visible);
  // While the row runs its start button is disabled and carries no tip; the tip returns with the
  // failure below.
  EXPECT_TRUE(row->FindCell(kStart)->toolTip.empty());
  const uint32_t waitingColor = row->FindCell(kStatus)->color;
  EXPECT_EQ(waitingColor, 0xFF59ACE2u);

  row->MarkFailed();
  EXPECT_EQ(CellText(row, kStatus).size(), 10u);
  EXPECT_EQ(row->FindCell(kStatus)->color, 0xFFFE0000u);
  // Pause and resume change places: the running row offers one, the failed row the other.
  EXPECT_TRUE(row->FindCell(kResume)->visible);
  EXPECT_FALSE(row->FindCell(kPause)->visible);
  EXPECT_EQ(row->FindCell(kStart)->toolTip, startTip);

  row->MarkFinished();
  EXPECT_EQ(row->FindCell(kStart)->toolTip.size(), 3u);
  EXPECT_FALSE(row->FindCell(kStart)->toolTip == startTip);

  // Re-armed rows that the window keeps out of the job registry say so.
  row->Rearm();
  EXPECT_EQ(row->FindCell(kStart)->toolTip, startTip);
  row->MarkFinished();
  // The tag is set before Rearm, which picks the tip. This tip has four characters like the usual
  // one, so the length alone would not show the difference and the texts are compared as well.
  row->SetTag(kTaskRowTagIgnored);
  row->Rearm();
  EXPECT_EQ(row->FindCell(kStart)->toolTip.size(), 4u);
  EXPECT_NE(row->FindCell(kStart)->toolTip, startTip);
}

// One progress event and what the row makes of it. The bar is held between 0 and 100, the texts
// are not.
struct ProgressCase {
  // Counts from 0, while the counter shows it counted from 1: index 4 of 10 reads 5/10.
  int32_t index;
  int32_t total;
  int32_t bar;
  std::wstring counter;
  std::wstring percentShown;  // a part of the status text
};

TEST_F(TaskListViewTest, ProgressShowsCounterPercentAndAllDoneForNoTotal) {
  // Percentages are cut, not rounded: 2 of 3 gives 66 and 4999 of 5000 gives 99. Index 15 of 10
  // reads 150% with a full bar, and -5 of 10 reads -50% with an empty one. A total of 0 counts as
  // 100%, with no division by it.
  const std::vector<ProgressCase> cases = {
      {0, 10, 0, L"1/10", L"0%"},       {4, 10, 40, L"5/10", L"40%"},
      {9, 10, 90, L"10/10", L"90%"},    {2, 3, 66, L"3/3", L"66%"},
      {0, 0, 100, L"1/0", L"100%"},     {15, 10, 100, L"16/10", L"150%"},
      {-5, 10, 0, L"-4/10", L"-50%"},   {4999, 5000, 99, L"5000/5000", L"99%"},
  };
  // One row serves all cases, so progress also has to go down again, as from 90 to 66.
  list_->AddOrUpdate(Book(L"p"));
  TaskRow* row = Row(L"p");
  ASSERT_NE(row, nullptr);
  row->Start();
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.total));
    list_->SetRowProgress(L"SITE", L"P", c.index, c.total);  // found ignoring case
    EXPECT_EQ(row->GetProgress(), c.bar);
    EXPECT_NE(CellText(row, kCounter).find(c.counter), std::wstring::npos) << CellText(row, kCounter);
    EXPECT_NE(CellText(row, kStatus).find(c.percentShown), std::wstring::npos);
    // Without a total the status has a text of its own, recognised here by its length.
    if (c.total == 0) {
      EXPECT_EQ(CellText(row, kStatus).size(), 9u);
    }
  }
  // Events for books that have no row change nothing.
  list_->SetRowProgress(L"site", L"missing", 1, 2);
  // Source and key must both match: here the key exists but under another source, and in the next
  // call a trailing blank makes it a different key.
  list_->MarkRowFailed(L"other", L"p");
  list_->MarkRowFinished(L"site", L"p ");
  list_->RearmRow(L"site", L"missing");
  // Had either of the two marks reached the row, it would no longer be running.
  EXPECT_EQ(row->GetState(), TASK_ROW_RUNNING);
}

TEST_F(TaskListViewTest, TaskEventsReachTheRowOfTheirBook) {
  // Into an empty list Synchronize simply adds a row for each book.
  list_->Synchronize({Book(L"a"), Book(L"b")});
  Row(L"a")->Start();
  Row(L"b")->Start();
  list_->MarkRowFinished(L"Site", L"A");
  list_->MarkRowFailed(L"site", L"b");
  EXPECT_EQ(Row(L"a")->GetState(), TASK_ROW_FINISHED);
  EXPECT_EQ(Row(L"b")->GetState(), TASK_ROW_IDLE);
  // The state alone would not prove the failure, since a failed row reports idle; the second line
  // does.
  EXPECT_TRUE(SecondLineShown(Row(L"b")));
  list_->RearmRow(L"SITE", L"a");
  EXPECT_EQ(Row(L"a")->GetState(), TASK_ROW_IDLE);
  EXPECT_TRUE(Row(L"a")->FindCell(kStart)->enabled);
}

// ---- Clicks ----

struct ClickCase {
  const char* name;
  From from;
  bool lastReadTitle;
  bool newestTitle;
  int32_t cell;
  // False means that the cell did not accept the click, as with a disabled start button. A link
  // without a chapter title does take the click but sends nothing.
  bool taken;  // the click reached the row
  std::vector<int32_t> notes;
  int32_t state;
};

// Each case clicks one cell of a fresh row and checks whether the click was taken, what was sent
// and the state afterwards. The name opens the book even when neither chapter title is known.
TEST_F(TaskListViewTest, ClicksOnCellsSendTheirNotificationsUnderTheirConditions) {
  const std::vector<int32_t> none;
  const std::vector<ClickCase> cases = {
      {"start idle", From::Idle, true, true, kStart, true, {NOTIFY_TASK_START}, TASK_ROW_RUNNING},
      {"start finished", From::Finished, true, true, kStart, false, none, TASK_ROW_FINISHED},
      {"start running", From::Running, true, true, kStart, false, none, TASK_ROW_RUNNING},
      {"pause", From::Running, true, true, kPause, true, {NOTIFY_TASK_STOP}, TASK_ROW_IDLE},
      {"resume", From::Failed, true, true, kResume, true, {NOTIFY_TASK_START}, TASK_ROW_RUNNING},
      {"name", From::Idle, false, false, kName, true, {NOTIFY_ROW_OPEN_BOOK}, TASK_ROW_IDLE},
      {"last read", From::Idle, true, false, kLastRead, true, {NOTIFY_ROW_OPEN_BOOK}, TASK_ROW_IDLE},
      {"last read, no title", From::Idle, false, true, kLastRead, true, none, TASK_ROW_IDLE},
      {"newest", From::Idle, false, true, kNewest, true, {NOTIFY_ROW_OPEN_NEWEST}, TASK_ROW_IDLE},
      {"newest, no title", From::Idle, true, false, kNewest, true, none, TASK_ROW_IDLE},
      {"check", From::Idle, true, true, kCheck, true, {kNotifySelectChanged}, TASK_ROW_IDLE},
  };
  int n = 0;
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring key = L"c" + std::to_wstring(n++);
    BookRecord book = Book(key);
    book.ReadChapterTitle = c.lastReadTitle ? L"第三章" : L"";
    book.LatestChapterTitle = c.newestTitle ? L"第九章" : L"";
    list_->AddOrUpdate(book);
    TaskRow* row = Row(key);
    ASSERT_NE(row, nullptr);
    // A failed row is a running one that then fails, so both start here.
    if (c.from == From::Running || c.from == From::Failed) row->Start();
    if (c.from == From::Failed) row->MarkFailed();
    if (c.from == From::Finished) row->MarkFinished();
    // The list gets a turn of the event loop to take up the new row before it is clicked.
    uitest::Pump(10);
    window_.seen.clear();
    EXPECT_EQ(list_->ClickCell(row, c.cell), c.taken);
    EXPECT_EQ(window_.Types(), c.notes);
    for (const Seen& s : window_.seen) EXPECT_EQ(s.sender, row);
    EXPECT_EQ(row->GetState(), c.state);
    if (c.cell == kCheck) {
      EXPECT_TRUE(row->IsChecked());
      EXPECT_EQ(list_->CountChecked(), 1);
      // Unchecked again, so that the count of 1 would also hold for another check case after this
      // one.
      row->SetChecked(false);
    }
  }
}

TEST_F(TaskListViewTest, ActivatingARowOpensItsBookInEveryState) {
  int n = 0;
  for (From from : {From::Idle, From::Running, From::Failed, From::Finished}) {
    SCOPED_TRACE(n);
    const std::wstring key = L"act" + std::to_wstring(n++);
    list_->AddOrUpdate(Book(key));
    TaskRow* row = Row(key);
    ASSERT_NE(row, nullptr);
    if (from == From::Running || from == From::Failed) row->Start();
    if (from == From::Failed) row->MarkFailed();
    if (from == From::Finished) row->MarkFinished();
    // Taken before the activation, because opening a book must leave its task as it was.
    const int32_t state = row->GetState();
    uitest::Pump(10);
    window_.seen.clear();
    // What Return on the row and a double click give it.
    EXPECT_TRUE(list_->ClickCell(row, 0, 2));
    // Two clicks still give exactly one notification, and none that starts or stops the task.
    EXPECT_EQ(window_.Types(), std::vector<int32_t>{NOTIFY_ROW_OPEN_BOOK});
    for (const Seen& s : window_.seen) EXPECT_EQ(s.sender, row);
    EXPECT_EQ(row->GetState(), state);
  }
}

TEST_F(TaskListViewTest, ARightClickAsksTheWindowForTheRowsMenu) {
  list_->AddOrUpdate(Book(L"m"));
  TaskRow* row = Row(L"m");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->IsContextMenuEnabled());
  // The window's menu reads the book's group from the row.
  BookRecord book = Book(L"m");
  // The row was found before this update and is read after it: an update changes the row in place
  // and the pointer stays valid.
  book.GroupId = L"都市";
  list_->AddOrUpdate(book);
  EXPECT_EQ(row->GetCustomAttribute(L"group"), L"都市");
  uitest::Pump(10);
  window_.seen.clear();
  EXPECT_TRUE(uitest::RightClick(row));
  // A fatal check, as the next line reads the first entry.
  ASSERT_EQ(window_.Types(), std::vector<int32_t>{kNotifyContextMenu});
  EXPECT_EQ(window_.seen[0].sender, row);
}

TEST_F(TaskListViewTest, ARowOutsideAnyWindowChangesStateAndSendsNothing) {
  window_.seen.clear();
  // The row never joins a list, so it has no window to send through; its state and progress must
  // work all the same.
  TaskRow row(Book(L"alone"));
  row.Start();
  EXPECT_EQ(row.GetState(), TASK_ROW_RUNNING);
  row.SetProgress(1, 4);
  EXPECT_EQ(row.GetProgress(), 25);
  row.Stop();
  EXPECT_EQ(row.GetState(), TASK_ROW_IDLE);
  EXPECT_TRUE(window_.seen.empty());
}

// ---- Texts ----

TEST_F(TaskListViewTest, AHostileTitleIsShownAsText) {
  BookRecord book = Book(L"h");
  // Unclosed tags, a closing tag without its opening one and a bare < are all invalid as Pango
  // markup, so a cell that took these texts as markup could not show them.
  book.Title = L"<b>粗</b> & <span foreground='red'>x";
  book.Author = L"</span>&amp;";
  book.ReadChapterTitle = L"<i>第一章";
  book.LatestChapterTitle = L"a < b";
  list_->AddOrUpdate(book);
  TaskRow* row = Row(L"h");
  ASSERT_NE(row, nullptr);
  uitest::Pump(30);  // drawn
  const std::wstring shown = row->GetAccessibleText();
  for (const std::wstring& text : {book.Title, book.ReadChapterTitle, book.LatestChapterTitle}) {
    EXPECT_NE(shown.find(text), std::wstring::npos) << "missing: " << WideToUtf8(text);
  }
  for (int32_t id : {kName, kLastRead, kNewest}) {
    const UiCell* cell = row->FindCell(id);
    ASSERT_NE(cell, nullptr);
    // The cell's kind is checked besides its text, since it shows that the text is kept as plain
    // text.
    EXPECT_EQ(cell->kind, UiCellKind::Text);
  }
}

TEST_F(TaskListViewTest, BookFieldsReachTheirCells) {
  BookRecord book = Book(L"f");
  book.Serialising = 0;
  book.HasUpdate = 1;
  // This time lies in November 2023 in every time zone, so the check for the year does not depend
  // on the machine's zone.
  book.UpdateTime = 1700000000;
  book.ReadChapterTitle = L"第三章";
  book.LatestChapterTitle = L"第九章";
  list_->AddOrUpdate(book);
  TaskRow* row = Row(L"f");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(CellText(row, kName), book.Title);
  EXPECT_EQ(CellText(row, kLastRead), L"第三章");
  EXPECT_EQ(CellText(row, kNewest), L"第九章");
  EXPECT_EQ(row->FindCell(kNewest)->color, 0xFFFE0000u);
  // The pointer is used again after the next update, which works because the update refills the
  // row's cells and does not build new ones.
  const UiCell* marker = row->FindCell(static_cast<int32_t>(TaskRowCell::CompleteMarker));
  EXPECT_EQ(marker->toolTip.size(), 2u);
  EXPECT_FALSE(marker->image.empty());
  const std::wstring date = CellText(row, static_cast<int32_t>(TaskRowCell::Date));
  EXPECT_NE(date.find(L"2023"), std::wstring::npos);
  EXPECT_LE(date.size(), 60u);
  // The whole date fits its cell.
  EXPECT_LE(window_.GetPaintManager().MeasureText(date),
            row->FindCell(static_cast<int32_t>(TaskRowCell::Date))->width);

  // Still serialising, no update: no marker, grey newest chapter.
  book.Serialising = 1;
  book.HasUpdate = 0;
  list_->AddOrUpdate(book);
  EXPECT_TRUE(marker->toolTip.empty());
  EXPECT_TRUE(marker->image.empty());
  EXPECT_EQ(row->FindCell(kNewest)->color, 0xFF989898u);

  // A book never updated shows no date (not the start of 1970).
  book.UpdateTime = 0;
  list_->AddOrUpdate(book);
  EXPECT_EQ(CellText(row, static_cast<int32_t>(TaskRowCell::Date)), L"");

  // The failure text fits its cell beside its picture.
  row->MarkFailed();
  // The row was idle, so its second line stays hidden; the cell's text and picture can be measured
  // nevertheless.
  const UiCell* status = row->FindCell(static_cast<int32_t>(TaskRowCell::StatusText));
  // The sum below counts the picture's width, so there has to be a picture.
  ASSERT_FALSE(status->image.empty());
  EXPECT_LE(window_.GetPaintManager().MeasureText(status->text) + kIconSize + 4, status->width);
}

// ---- Adding, updating, removing ----

TEST_F(TaskListViewTest, AddOrUpdateOfAShownBookUpdatesItsRowInPlaceAndSortsAgain) {
  // The times 30, 20 and 10 give the order a, b, c.
  list_->Synchronize({Book(L"a", 30), Book(L"b", 20), Book(L"c", 10)});
  ASSERT_EQ(Keys(), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  TaskRow* row = Row(L"c");
  // A running row shows whether the update keeps the task's state.
  row->Start();
  BookRecord opened = Book(L"C", 40);  // the key in other case is the same book
  opened.Source = L"SITE";
  opened.Title = L"新书名";
  list_->AddOrUpdate(opened);
  EXPECT_EQ(list_->GetCount(), 3);
  // The time 40 moves the row from last place to first, and it is still the same row object.
  EXPECT_EQ(list_->GetItemAt(0), row);
  EXPECT_EQ(CellText(row, kName), L"新书名");
  EXPECT_EQ(row->GetState(), TASK_ROW_RUNNING);
  EXPECT_EQ(list_->ModelLines(), ExpectedModelLines());
  // A new book joins in its place.
  list_->AddOrUpdate(Book(L"d", 25));
  // The times are now 40, 30, 25 and 20. The first key reads C because the row took over the new
  // record, spelling included.
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"C", L"a", L"d", L"b"}));
}

// Only a change of the flag to 1 finishes a row, so each case names the flag the row's book had
// before.
struct DownloadedCase {
  From from;
  int32_t storedFlag;  // the row's book's flag before
  int32_t state;       // after a record with the flag 1
};

TEST_F(TaskListViewTest, ARecordTurnedDownloadedFinishesItsRow) {
  const std::vector<DownloadedCase> cases = {
      {From::Idle, 0, TASK_ROW_FINISHED},
      {From::Running, 0, TASK_ROW_FINISHED},
      {From::Failed, 2, TASK_ROW_FINISHED},
      // The row already knew the flag (and was re-armed since): it stays.
      {From::Idle, 1, TASK_ROW_IDLE},
  };
  int n = 0;
  for (const DownloadedCase& c : cases) {
    SCOPED_TRACE(n);
    const std::wstring key = L"d" + std::to_wstring(n++);
    BookRecord book = Book(key);
    book.DownloadState = c.storedFlag;
    list_->AddOrUpdate(book);
    TaskRow* row = Row(key);
    if (c.storedFlag == 1) {
      EXPECT_EQ(row->GetState(), TASK_ROW_FINISHED);  // built finished
      EXPECT_FALSE(row->FindCell(kStart)->enabled);
      // The row is idle again while its book still has the flag 1, so the second record brings no
      // change.
      row->Rearm();
    }
    if (c.from != From::Idle) row->Start();
    if (c.from == From::Failed) row->MarkFailed();
    window_.seen.clear();
    book.DownloadState = 1;
    list_->AddOrUpdate(book);
    EXPECT_EQ(row->GetState(), c.state);
    // A row finished by a record sends nothing, unlike one that is started or stopped.
    EXPECT_TRUE(window_.seen.empty());
    EXPECT_EQ(row->GetBook().DownloadState, 1);
  }
}

// The path through the database: the flag is written there, the books are loaded anew, and
// Synchronize carries the change to the row.
TEST_F(TaskListViewTest, ABookMarkedDownloadedInTheDatabaseIsFinishedBySynchronize) {
  BookshelfDb& db = BookshelfDb::Instance();
  ASSERT_TRUE(db.StoreBooks({Book(L"x", 2), Book(L"y", 1)}));
  std::vector<BookRecord> books;
  db.LoadShelfBooks(books);
  list_->Synchronize(books);
  ASSERT_EQ(Keys(), (std::vector<std::wstring>{L"x", L"y"}));
  EXPECT_EQ(Row(L"y")->GetState(), TASK_ROW_IDLE);
  // Running, so that Synchronize has to end a task's display and hide its second line, not just
  // change an idle row.
  Row(L"y")->Start();
  ASSERT_TRUE(db.SetBookDownloadState(L"site", L"y", 1));
  db.LoadShelfBooks(books);
  list_->Synchronize(books);
  EXPECT_EQ(Row(L"y")->GetState(), TASK_ROW_FINISHED);
  EXPECT_FALSE(SecondLineShown(Row(L"y")));
  EXPECT_EQ(Row(L"x")->GetState(), TASK_ROW_IDLE);
}

TEST_F(TaskListViewTest, SynchronizeStopsAndRemovesEveryRowWhoseBookIsGone) {
  list_->Synchronize({Book(L"a", 5), Book(L"b", 4), Book(L"c", 3), Book(L"d", 2), Book(L"e", 1)});
  // One of the two rows that go is running and the other idle; both must send their stop.
  Row(L"b")->Start();
  uitest::Pump(10);
  window_.seen.clear();
  // b and c are adjacent; both go, each stopped once.
  list_->Synchronize({Book(L"a", 5), Book(L"d", 2), Book(L"e", 1)});
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"a", L"d", L"e"}));
  std::vector<std::wstring> stopped;
  for (const Seen& s : window_.seen) {
    EXPECT_EQ(s.type, NOTIFY_TASK_STOP);
    stopped.push_back(s.key);
  }
  // The order in which the rows are removed is left open here, so the keys are sorted before the
  // comparison.
  std::sort(stopped.begin(), stopped.end());
  EXPECT_EQ(stopped, (std::vector<std::wstring>{L"b", L"c"}));
  EXPECT_EQ(Row(L"b"), nullptr);
  EXPECT_EQ(Row(L"c"), nullptr);
  EXPECT_EQ(list_->ModelLines(), 3);
  // The removed rows are deleted by the delayed clean-up (the sanitizer
  // sees a leak otherwise); the list goes on working.
  uitest::Pump(30);
  // Removed rows wait for deletion in the paint manager; after a turn of the loop none may be
  // left.
  EXPECT_EQ(window_.GetPaintManager().PendingCleanupCount(), 0u);
  list_->Synchronize({});
  EXPECT_EQ(list_->GetCount(), 0);
  EXPECT_EQ(list_->ModelLines(), 0);
}

TEST_F(TaskListViewTest, RemoveStopsTheRowOfTheBookOnly) {
  list_->Synchronize({Book(L"a", 3), Book(L"b", 2), Book(L"c", 1)});
  Row(L"b")->Start();
  window_.seen.clear();
  list_->Remove(L"Site", L"B");
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"a", L"c"}));
  ASSERT_EQ(window_.seen.size(), 1u);
  EXPECT_EQ(window_.seen[0].type, NOTIFY_TASK_STOP);
  // The row's own spelling of the key, not the one given to Remove.
  EXPECT_EQ(window_.seen[0].key, L"b");
  list_->Remove(L"site", L"missing");
  list_->Remove(L"other", L"a");
  EXPECT_EQ(list_->GetCount(), 2);
  EXPECT_EQ(window_.seen.size(), 1u);
  // Stripes are whole again.
  EXPECT_EQ(Row(L"a")->GetRowBkColor(), 0xFFF9F9F9u);
  // This row was third, in the grey shade, and has moved up to second place, so it must have
  // turned white.
  EXPECT_EQ(Row(L"c")->GetRowBkColor(), 0xFFFFFFFFu);
}

TEST_F(TaskListViewTest, StopAllStopsEveryRowWhateverItsStateThenEmptiesTheList) {
  list_->Synchronize({Book(L"a", 3), Book(L"b", 2), Book(L"c", 1)});
  Row(L"a")->Start();
  Row(L"b")->MarkFinished();
  window_.seen.clear();
  list_->StopAll();
  std::vector<std::wstring> stopped;
  for (const Seen& s : window_.seen) {
    EXPECT_EQ(s.type, NOTIFY_TASK_STOP);
    stopped.push_back(s.key);
  }
  // Not sorted first, unlike for Synchronize: StopAll sends its stops in display order.
  EXPECT_EQ(stopped, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(list_->GetCount(), 0);
  EXPECT_EQ(list_->ModelLines(), 0);
  // The lookup by key must be emptied together with the rows, or it would lead to a removed row.
  EXPECT_EQ(list_->FindTaskRow(L"site", L"a"), nullptr);
  uitest::Pump(30);
}

// ---- Filter, stripes, checks ----

struct FilterCase {
  std::wstring group;
  std::wstring text;
  // The keys expected to stay visible, in display order.
  std::vector<std::wstring> shown;
};

TEST_F(TaskListViewTest, RowsShowByGroupAndTextAndStripeOverTheShownOnes) {
  auto make = [](const std::wstring& key, const std::wstring& source, const std::wstring& group,
                 const std::wstring& title, const std::wstring& author, int64_t time) {
    BookRecord book = Book(key, time);
    book.Source = source;
    book.GroupId = group;
    book.Title = title;
    book.Author = author;
    return book;
  };
  // The times fall from 9 to 4, so the display order is 1 to 6. Books 2 and 4 are local by their
  // source, book 6 only by its group.
  list_->Synchronize({
      make(L"1", L"site", L"都市", L"Night Road", L"Alice", 9),
      make(L"2", kLocalImportSourceName, L"都市", L"本地小说", L"Bob", 8),
      make(L"3", L"site", L"", L"Morning", L"ALICE Chen", 7),
      make(L"4", kLocalImportSourceName, L"", L"导入的书", L"Carol", 6),
      make(L"5", L"site", L"玄幻", L"roadside", L"Dan", 5),
      make(L"6", L"site", kGroupLocal, L"名为本地", L"Eve", 4),
  });
  // Group and text must both match; an empty group or kGroupAll lets each book through. The text
  // is looked for in title and author ignoring case, so alice finds 1 and 3 by their authors.
  // Blanks around it are dropped, the full-width one included, and blanks alone filter nothing.
  // The local group takes books by source or by group, so book 2 shows there and under 都市.
  const std::vector<FilterCase> cases = {
      {L"", L"", {L"1", L"2", L"3", L"4", L"5", L"6"}},
      {kGroupAll, L"", {L"1", L"2", L"3", L"4", L"5", L"6"}},
      {L"都市", L"", {L"1", L"2"}},
      {L"玄幻", L"", {L"5"}},
      {kGroupLocal, L"", {L"2", L"4", L"6"}},
      {L"无此组", L"", {}},
      {L"", L"road", {L"1", L"5"}},
      {L"", L"alice", {L"1", L"3"}},
      {L"都市", L"ALICE", {L"1"}},
      {kGroupLocal, L"本地", {L"2", L"6"}},
      {L"", L" \t Night\u3000 ", {L"1"}},
      {kGroupAll, L"zzz", {}},
      {L"", L" \u3000", {L"1", L"2", L"3", L"4", L"5", L"6"}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text) + " in group " + WideToUtf8(c.group));
    list_->SetGroupName(c.group);
    list_->ApplyFilter(c.text);
    // Comes after the filter, because the stripes alternate over the visible rows only.
    list_->Restripe();
    EXPECT_EQ(ShownKeys(), c.shown);
    // All rows are idle with one line each, so model rows and shown books are equal in number.
    EXPECT_EQ(list_->ModelLines(), static_cast<int32_t>(c.shown.size()));
    bool first = true;
    for (const std::wstring& key : c.shown) {
      TaskRow* row = list_->FindTaskRow(key == L"2" || key == L"4" ? kLocalImportSourceName : L"site", key);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->GetRowBkColor(), first ? 0xFFF9F9F9u : 0xFFFFFFFFu);
      first = !first;
    }
  }
  // The filter stays in force for rows added later.
  list_->SetGroupName(L"都市");
  list_->ApplyFilter(L"");
  // By its time this book would come first, but its group differs from the chosen one, so it joins
  // hidden.
  list_->AddOrUpdate(make(L"7", L"site", L"玄幻", L"later", L"Fay", 10));
  EXPECT_EQ(ShownKeys(), (std::vector<std::wstring>{L"1", L"2"}));
  EXPECT_EQ(list_->GetFilterText(), L"");
}

TEST_F(TaskListViewTest, ChecksCoverTheShownRowsAndStartOnlyIdleOnes) {
  // Three of the books share a group and the fourth is outside it, which hides it once the group
  // is chosen.
  BookRecord a = Book(L"a", 4), b = Book(L"b", 3), c = Book(L"c", 2), d = Book(L"d", 1);
  d.GroupId = L"其他";
  a.GroupId = b.GroupId = c.GroupId = L"都市";
  list_->Synchronize({a, b, c, d});
  Row(L"b")->MarkFinished();
  Row(L"c")->Start();
  list_->SetGroupName(L"都市");
  list_->ApplyFilter(L"");
  // The result counts all four rows, the hidden one too, while only the three shown rows get their
  // check.
  EXPECT_EQ(list_->CheckAll(true), 4);
  EXPECT_EQ(list_->CountChecked(), 3);
  EXPECT_FALSE(Row(L"d")->IsChecked());
  // An old entry in the vector shows that GetCheckedBooks replaces the contents and does not
  // append.
  std::vector<BookRecord> checked{Book(L"stale")};
  list_->GetCheckedBooks(checked);
  ASSERT_EQ(checked.size(), 3u);
  EXPECT_EQ(checked[0].BookId, L"a");
  EXPECT_EQ(checked[1].BookId, L"b");
  EXPECT_EQ(checked[2].BookId, L"c");
  window_.seen.clear();
  list_->StartChecked();
  // Of the three checked rows b is finished and c already running, so a is the only one to start.
  ASSERT_EQ(window_.seen.size(), 1u);
  EXPECT_EQ(window_.seen[0].type, NOTIFY_TASK_START);
  EXPECT_EQ(window_.seen[0].key, L"a");
  EXPECT_EQ(Row(L"b")->GetState(), TASK_ROW_FINISHED);
  list_->CheckAll(false);
  EXPECT_EQ(list_->CountChecked(), 0);
  list_->GetCheckedBooks(checked);
  EXPECT_TRUE(checked.empty());
}

// ---- Sorting ----

TEST_F(TaskListViewTest, TheSortKeyBeforeAnyChoiceIsLastOpenedFirst) {
  // Each test runs in its own process: the fixture's SortBy(0) is the only
  // choice made; a fresh list of another window sorts by it too.
  EXPECT_EQ(sortKey_, kTaskSortLastOpen);
}

struct SortCase {
  int32_t key;
  std::vector<std::wstring> order;
};

TEST_F(TaskListViewTest, SortKeysOrderTheRowsAndAreSharedByEveryList) {
  auto make = [](const std::wstring& key, int64_t opened, int64_t added, const std::wstring& author,
                 const std::wstring& title) {
    BookRecord book = Book(key, opened);
    book.AddedTime = added;
    book.Author = author;
    book.Title = title;
    return book;
  };
  // 4000000000 does not fit into 32 signed bits and -5 is below zero, so times that are cut or
  // compared as unsigned would sort wrongly.
  list_->Synchronize({
      make(L"p", 100, 3, L"Bo", L"b"),
      make(L"q", -5, 1, L"Ann", L"D"),
      make(L"r", 4000000000LL, 4, L"bo", L"a"),
      make(L"s", 7, 2, L"张", L"c"),
  });
  // Last opened runs from newest to oldest, added from oldest to newest. Author and name run
  // downwards by character code, so case matters: bo comes before Bo, and the title D comes last,
  // after c, b and a.
  const std::vector<SortCase> cases = {
      {kTaskSortLastOpen, {L"r", L"p", L"s", L"q"}},
      {kTaskSortAdded, {L"q", L"s", L"p", L"r"}},
      {kTaskSortAuthor, {L"s", L"r", L"p", L"q"}},
      {kTaskSortName, {L"s", L"p", L"r", L"q"}},
      {9, {L"s", L"p", L"r", L"q"}},  // no order: unchanged
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.key);
    // Each case starts from the order the one before left. The unknown key 9 therefore keeps the
    // order by name, yet is stored as the key.
    list_->SortBy(c.key);
    EXPECT_EQ(TaskListView::GetSortKey(), c.key);
    EXPECT_EQ(Keys(), c.order);
    EXPECT_EQ(list_->ModelLines(), 4);
  }
  // Another task list sorts its rows by the key chosen on this one.
  list_->SortBy(kTaskSortAdded);
  TaskListView other;
  other.AddOrUpdate(make(L"x", 0, 9, L"", L""));
  other.AddOrUpdate(make(L"y", 0, 1, L"", L""));
  ASSERT_EQ(other.GetCount(), 2);
  // y was added to the list second but has the earlier added time, so it comes first without any
  // SortBy on this list.
  EXPECT_EQ(static_cast<TaskRow*>(other.GetItemAt(0))->GetBook().BookId, L"y");
}

// ---- Synchronising with the shelf ----

class TaskListSyncTest : public TaskListViewTest, public ::testing::WithParamInterface<int> {};

// Synchronize has to update, add and remove rows in one run, and the model must not be refilled
// for each row.
TEST_P(TaskListSyncTest, SynchronizeKeepsExactlyTheShelfBooksInOrder) {
  const int count = GetParam();
  BookshelfDb& db = BookshelfDb::Instance();
  std::vector<BookRecord> stored;
  for (int i = 0; i < count; ++i) {
    // Multiplying by 7919 scatters the times without repeating one, as it shares no factor with 30
    // or 6000. With 10 books they are 0, 29, 28 and so on, which makes the order by time unique.
    BookRecord book = Book(L"k" + std::to_wstring(i), (i * 7919) % (count * 3));
    // Sources in mixed case show that the lookup at the end works with the spelling the records
    // carry.
    book.Source = i % 3 == 0 ? L"SiteA" : L"siteB";
    book.Author = L"作者" + std::to_wstring(i % 17);
    stored.push_back(book);
  }
  ASSERT_TRUE(db.StoreBooks(stored));
  std::vector<BookRecord> books;
  db.LoadShelfBooksUnsorted(books);
  // The loops below index this vector by count, so a short load has to end the test here.
  ASSERT_EQ(books.size(), static_cast<size_t>(count));

  // The list holds the first half of the books (some running) and rows of
  // books no longer on the shelf.
  const int stale = std::max(2, count / 10);
  for (int i = 0; i < count / 2; ++i) list_->AddOrUpdate(books[static_cast<size_t>(i)]);
  for (int i = 0; i < stale; ++i) list_->AddOrUpdate(Book(L"gone" + std::to_wstring(i), i));
  for (int i = 0; i < count / 2; i += 5) {
    // Rows are picked by their place in the display, not by book, and their second lines add to
    // the model rows expected later.
    static_cast<TaskRow*>(list_->GetItemAt(i))->Start();
  }
  // Each title changes, so a row that was kept but not updated can be told from one that took its
  // new record.
  for (BookRecord& book : books) book.Title += L"·新";
  window_.seen.clear();
  uitest::Pump(10);
  // Comes last before Synchronize, so that the insertions made while filling the list are not
  // counted.
  list_->CountModelWork();

  list_->Synchronize(books);

  // One model for the whole run: a new one filled once, or the shown one
  // filled once.
  EXPECT_LE(list_->replacedModels, 1);
  // An upper limit and not an exact number: a model filled before the view shows it reports no
  // insertions at all.
  EXPECT_LE(list_->insertedRows, ExpectedModelLines());

  int stops = 0;
  for (const Seen& s : window_.seen) {
    EXPECT_EQ(s.type, NOTIFY_TASK_STOP);
    // rfind from position 0 is a test for the beginning of the key: a shelf book's row, running or
    // not, must not be stopped.
    EXPECT_EQ(s.key.rfind(L"gone", 0), 0u);
    ++stops;
  }
  EXPECT_EQ(stops, stale);
  ASSERT_EQ(list_->GetCount(), count);
  std::vector<BookRecord> expected = books;
  std::stable_sort(expected.begin(), expected.end(), [](const BookRecord& a, const BookRecord& b) {
    // The same rule as kTaskSortLastOpen, worked out apart from the list.
    return a.LastOpenTime > b.LastOpenTime;
  });
  for (int i = 0; i < count; ++i) {
    auto* row = static_cast<TaskRow*>(list_->GetItemAt(i));
    ASSERT_EQ(row->GetBook().LastOpenTime, expected[static_cast<size_t>(i)].LastOpenTime) << i;
    ASSERT_EQ(row->FindCell(kName)->text, row->GetBook().Title);
    ASSERT_NE(row->GetBook().Title.find(L"·新"), std::wstring::npos);
    // Finding this very row by its source and key rules out a second row for the book and a stale
    // entry in the lookup.
    ASSERT_EQ(list_->FindTaskRow(row->GetBook().Source, row->GetBook().BookId), row);
    ASSERT_EQ(row->GetRowBkColor(), i % 2 == 0 ? 0xFFF9F9F9u : 0xFFFFFFFFu);
  }
  EXPECT_EQ(list_->ModelLines(), ExpectedModelLines());
  uitest::Pump(30);
}

// The small size is easy to follow when it fails; the large one makes the limit on model
// insertions tell.
INSTANTIATE_TEST_SUITE_P(Sizes, TaskListSyncTest, ::testing::Values(10, 2000));

}  // namespace
}  // namespace lumvel::test
