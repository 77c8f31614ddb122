// The editor window on the offscreen platform: creation, file state, the close
// question, encodings and line ends on disk, and its commands on the text.
#include <gtest/gtest.h>

#include <Qsci/qscilexerproperties.h>
#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>
#include <csignal>

#include "platform/registry/Registry.h"
#include "support/QzIniPad.h"
#include "support/QzRegistry.h"
#include "tests/common/TestSupport.h"
#include "tests/support/QzIniPadTestSupport.h"

using Dialogs::TMsgResult;
using Sci = QsciScintillaBase;
using namespace IniPadTest;

namespace {

// Whether a placement of the editor window is in the store: a probe of the
// same name moves away from where it was put only then.
bool PlacementStored() {
  QWidget probe;
  probe.setObjectName(QStringLiteral("IniPadForm"));
  probe.setGeometry(3, 4, 300, 200);
  RestoreFormPlacement(&probe, false, true);
  // Only the position is compared, so a stored placement at exactly (3, 4) would read as none.
  return probe.pos() != QPoint(3, 4);
}

// The kernel refuses to let this process grow a file beyond the limit: a disk
// that fills up in the middle of a write.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of the
    // signal ending the test process.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &FOld);
    // Only the soft limit is lowered and the hard limit is kept, so the destructor may raise the
    // soft limit back.
    rlimit limit{bytes, FOld.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FOld); }

private:
  rlimit FOld{};
};

TEST_F(TIniPadTest, CreationTakesTheVersionCaptionAndStaysHidden) {
  TIniPadForm form(Startup());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.objectName(), "IniPadForm");
  EXPECT_EQ(form.windowTitle(), "KeltControl 1.2.2.0");
  EXPECT_EQ(form.StatusText(0), "Ready..");
  EXPECT_EQ(form.StatusText(1), "");
  EXPECT_FALSE(form.Modified);
  EXPECT_TRUE(form.FileName.isEmpty());
  EXPECT_EQ(form.BrowseUrl(), QString::fromStdString(CompanyInfo().Web));
  // Both file dialogs start in the folder of the running program.
  const QString exeFolder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
  EXPECT_EQ(form.OpenDialog.InitialDir, exeFolder);
  EXPECT_EQ(form.SaveDialog.InitialDir, exeFolder);
  EXPECT_TRUE(FDialogs.Messages.isEmpty());

  // The change notification is attached.
  AppendText(form, "x");
  // Typing marks the text modified and sets status panel 0 to "Modified...", where a fresh form
  // shows "Ready..".
  EXPECT_TRUE(form.Modified);
  EXPECT_EQ(form.StatusText(0), "Modified...");
}

TEST_F(TIniPadTest, CreationRestoresThePlacementOfIniPadForm) {
  QWidget stored;
  stored.setObjectName(QStringLiteral("IniPadForm"));
  stored.setGeometry(210, 190, 420, 310);
  SaveFormPlacement(&stored);

  // A placement saved from any widget named IniPadForm is restored into the form at creation,
  // while it is still hidden.
  TIniPadForm form(Startup());
  EXPECT_EQ(form.pos(), stored.pos());
  EXPECT_EQ(form.size(), stored.size());
  EXPECT_FALSE(form.isVisible());
}

TEST_F(TIniPadTest, CreationWithoutVersionInformationReportsAndStopsThere) {
  WriteBytes(Path("given.txt"), "k=v\n");
  // NO_VERSION_FILE as the program path gives no version information, so the message is reported
  // and the caption falls back to "INI File Editor".
  TIniPadForm form(TIniPadStartup{QStringLiteral(NO_VERSION_FILE), {Path("given.txt")}});
  ASSERT_EQ(FDialogs.Messages, QStringList{"No Version Info Available."});
  EXPECT_EQ(form.windowTitle(), "INI File Editor");
  // Steps after the caption did not run: no file, no change notification.
  EXPECT_TRUE(form.FileName.isEmpty());
  EXPECT_TRUE(form.SynEdit1()->text().isEmpty());
  EXPECT_TRUE(form.OpenDialog.InitialDir.isEmpty());
  AppendText(form, "x");
  EXPECT_FALSE(form.Modified);
  EXPECT_EQ(form.StatusText(0), "Ready..");
}

TEST_F(TIniPadTest, CommandLineArgumentsSplitAtABlankPreloadThatFile) {
  WriteBytes(Path("My Results.csv"), ResultsText(2));
  // The two arguments are the path split at its blank; creation joins them back into "My
  // Results.csv" and loads that file.
  TIniPadForm form(Startup({Path("My"), "Results.csv"}));
  EXPECT_EQ(form.FileName, Path("My Results.csv"));
  EXPECT_EQ(EditorBytes(form), ResultsText(2));
  EXPECT_EQ(form.windowTitle(), Path("My Results.csv"));
  // After a load, panel 0 reads "Ready..." with three dots, unlike the two of a fresh form.
  EXPECT_EQ(form.StatusText(0), "Ready...");
  EXPECT_FALSE(form.isVisible());
}

TEST(CommandLineFileNameTest, JoinsArgumentsAndMakesThemAbsolute) {
  const struct {
    QStringList Arguments;
    QString Expected;
  } cases[] = {
      {{}, ""},
      {{"/tmp/My", "Results.csv"}, "/tmp/My Results.csv"},
      {{"/tmp/a", "b", "c.ini"}, "/tmp/a b c.ini"},
      {{"/data/sub/../Results.csv"}, "/data/Results.csv"},
      {{"relative.txt"}, QDir::current().absoluteFilePath("relative.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.join('|').toStdString());
    // The arguments are joined with single blanks and the result made absolute, so
    // "/data/sub/../Results.csv" also loses its ".." step; no arguments give an empty name.
    EXPECT_EQ(CommandLineFileName(c.Arguments), c.Expected);
  }
}

TEST_F(TIniPadTest, LoadFileShowsThePathAndClearsModified) {
  auto form = FormWith("Results.csv", ResultsText(4));
  EXPECT_EQ(EditorBytes(*form), ResultsText(4));
  EXPECT_EQ(form->windowTitle(), Path("Results.csv"));
  EXPECT_FALSE(form->Modified);
  EXPECT_EQ(form->StatusText(0), "Ready...");
  // A load is not something to undo.
  EXPECT_FALSE(form->SynEdit1()->isUndoAvailable());
}

TEST_F(TIniPadTest, LoadFileWithoutAFileChangesNothing) {
  auto form = FormWith("a.ini", "[a]\nk=v\n");
  AppendText(*form, "x");
  // An empty name, a missing file, a folder and a character device are all passed over without a
  // message: the edited text, the caption and the modified state stay.
  for (const QString& name : {QString(), Path("missing.ini"), FDir.path(), QStringLiteral("/dev/zero")}) {
    SCOPED_TRACE(name.toStdString());
    form->FileName = name;
    form->LoadFile();
    EXPECT_EQ(EditorBytes(*form), "[a]\nk=v\nx");
    EXPECT_EQ(form->windowTitle(), Path("a.ini"));
    EXPECT_TRUE(form->Modified);
  }
  EXPECT_TRUE(FDialogs.Messages.isEmpty());
}

TEST_F(TIniPadTest, AFileWithNulBytesIsRefusedAndNothingChanges) {
  auto form = FormWith("a.ini", "k=v\n");
  // Eight bytes, some of them NUL.
  WriteBytes(Path("binary.dat"), QByteArray("MZ\x90\0\3\0\0\0", 8));
  form->FileName = Path("binary.dat");
  try {
    form->LoadFile();
    FAIL() << "a file with NUL bytes was loaded";
  } catch (const EFileError& error) {
    EXPECT_NE(std::string(error.what()).find("not a text file"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("binary.dat"), std::string::npos) << error.what();
  }
  EXPECT_EQ(EditorBytes(*form), "k=v\n");
  EXPECT_EQ(form->windowTitle(), Path("a.ini"));
  EXPECT_FALSE(form->Modified);
}

// Files come back byte for byte: encoding, byte order mark and line ends as read.
TEST_F(TIniPadTest, LoadAndSaveKeepEveryByte) {
  QByteArray allHighBytes;
  // All 128 bytes from 0x80 to 0xFF, which together are not valid UTF-8, so the file reads as
  // Windows-1252.
  for (int b = 0x80; b <= 0xFF; ++b) allHighBytes += static_cast<char>(b);
  const struct {
    const char* Name;
    QByteArray Bytes;
    TTextEncoding Encoding;
    TLineEnds LineEnds;
  } cases[] = {
      {"CRLF", "[Coil]\r\nRows=4\r\nFins=12\r\n", TTextEncoding::teUtf8, TLineEnds::leCrLf},
      {"LF without a final line end", "[Coil]\nRows=4", TTextEncoding::teUtf8, TLineEnds::leLf},
      {"CR", "a\rb\r", TTextEncoding::teUtf8, TLineEnds::leCr},
      // clang-format off
      {"Windows-1252", "Temp=25 \xB0" "C\r\nName=Caf\xE9 \x80\r\n", TTextEncoding::teWindows1252, TLineEnds::leCrLf},
      {"every high byte", "x=" + allHighBytes + "\n", TTextEncoding::teWindows1252, TLineEnds::leLf},
      {"UTF-8", "Temp=25 \xC2\xB0" "C\n\xE2\x82\xAC\n", TTextEncoding::teUtf8, TLineEnds::leLf},
      // clang-format on
      {"UTF-8 with BOM", "\xEF\xBB\xBFk=\xC3\xA9\r\n", TTextEncoding::teUtf8, TLineEnds::leCrLf},
      {"empty", "", TTextEncoding::teUtf8, TLineEnds::leLf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto form = FormWith("roundtrip.ini", c.Bytes);
    EXPECT_EQ(form->TextFormat().Encoding, c.Encoding);
    EXPECT_EQ(form->TextFormat().LineEnds, c.LineEnds);
    // The file is overwritten on disk after the load, so the bytes read back afterwards can only
    // come from the save.
    WriteBytes(Path("roundtrip.ini"), "overwritten");
    form->FileSave1Execute();
    EXPECT_EQ(ReadBytes(Path("roundtrip.ini")), c.Bytes);
  }
}

TEST_F(TIniPadTest, EditsAreSavedInTheFilesEncodingAndLineEnds) {
  auto form = FormWith("w.ini", "Name=Caf\xE9\r\n");
  // The Windows-1252 é is held in the editor as the UTF-8 bytes C3 A9; edits are Unicode text
  // until they are saved.
  ASSERT_EQ(EditorBytes(*form), "Name=Caf\xC3\xA9\r\n");
  form->SynEdit1()->SendScintilla(Sci::SCI_DOCUMENTEND);
  AppendText(*form, "T=\xC2\xB0\xE2\x82\xAC");  // °€
  form->SynEdit1()->SendScintilla(Sci::SCI_NEWLINE);
  form->SaveFile();
  // On saving, ° and € go back to the single Windows-1252 bytes B0 and 80, and the new line end
  // becomes CRLF like the file's own.
  EXPECT_EQ(ReadBytes(Path("w.ini")), "Name=Caf\xE9\r\nT=\xB0\x80\r\n");
}

TEST_F(TIniPadTest, TextThatTheFilesEncodingCannotHoldIsNotSaved) {
  auto form = FormWith("w.ini", "Name=Caf\xE9\n");
  AppendText(*form, "\xE4\xB8\xAD");  // a character outside Windows-1252
  // SaveFile throws; the file keeps its old bytes, and the form stays modified.
  EXPECT_THROW(form->SaveFile(), EFileError);
  EXPECT_EQ(ReadBytes(Path("w.ini")), "Name=Caf\xE9\n");
  EXPECT_TRUE(form->Modified);
}

TEST_F(TIniPadTest, ASaveThatFailsKeepsTheOldFileAndTheState) {
  const QByteArray old = ResultsText(3);
  auto form = FormWith("Results.csv", old);
  // 2000 more result lines go well past the 16 kB limit below, so the write runs out of room part
  // way.
  AppendText(*form, ResultsText(2000));  // about 140 kB
  const QString title = form->windowTitle();
  {
    TFileSizeLimit limit(16 * 1024);
    // Inside the limit SaveFile throws; the menu action then meets the same failure and reports it
    // as a message.
    EXPECT_THROW(form->SaveFile(), EFileError);
    // Through the menu the error is reported, not thrown at Qt.
    form->findChild<QAction*>("FileSave1")->trigger();
  }
  // Exactly one message, from the menu action; the direct call threw instead of reporting.
  ASSERT_EQ(FDialogs.Messages.size(), 1);
  EXPECT_TRUE(FDialogs.Messages[0].startsWith("Cannot write file \"" + Path("Results.csv") + "\"."))
      << FDialogs.Messages[0].toStdString();
  EXPECT_EQ(ReadBytes(Path("Results.csv")), old);
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{"Results.csv"});  // no leftovers
  EXPECT_TRUE(form->Modified);
  EXPECT_EQ(form->StatusText(0), "Modified...");
  EXPECT_EQ(form->windowTitle(), title);

  // With room again the same text is saved.
  form->SaveFile();
  // Once the limit is gone, the old and the new lines are saved in full.
  EXPECT_EQ(ReadBytes(Path("Results.csv")), old + ResultsText(2000));
  EXPECT_FALSE(form->Modified);
}

TEST_F(TIniPadTest, ClosingWithoutChangesAsksNothingAndEndsTheModalShowingWithOk) {
  auto form = FormWith("Results.csv", ResultsText(4));
  form->move(150, 160);
  bool modalWhileShown = false;
  // The single-shot timer runs inside ShowModal's event loop, so the check sees the form shown and
  // modal before it closes it.
  QTimer::singleShot(0, form.get(), [&] {
    modalWhileShown = form->isVisible() && form->isModal();
    form->close();
  });
  EXPECT_EQ(form->ShowModal(), TModalResult::mrOk);
  EXPECT_TRUE(modalWhileShown);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(FDialogs.Messages.isEmpty());
  // Closing stored the window's placement.
  EXPECT_TRUE(PlacementStored());
  // Closing only hid it: it can be shown again.
  QTimer::singleShot(0, form.get(), [&] { form->Exit1Click(); });
  EXPECT_EQ(form->ShowModal(), TModalResult::mrOk);
}

// A settings store that cannot be written is reported, and the window still
// closes: it must never trap the program behind a modal window.
TEST_F(TIniPadTest, ClosingWithAnUnwritableStoreReportsAndCloses) {
  auto form = FormWith("Results.csv", ResultsText(4));
  const QString store = QString::fromStdString(TRegistry::StoreFileName(HKEY_CURRENT_USER));
  QFile::remove(store);
  // A folder at the store's path makes the write of the settings fail when the close stores the
  // placement.
  ASSERT_TRUE(QDir().mkpath(store));  // a folder where the file should be
  QTimer::singleShot(0, form.get(), [&] { form->close(); });
  EXPECT_EQ(form->ShowModal(), TModalResult::mrOk);
  EXPECT_FALSE(form->isVisible());
  // The one message is the failed settings write; the close still ends the modal showing with Ok.
  EXPECT_EQ(FDialogs.Messages.size(), 1);
  QDir(store).removeRecursively();
}

// Closed while minimised, the window stores WinState 1. Shown modal and
// minimised, it would hold every other window of the program out of reach:
// it comes back normal, in the bounds it had.
TEST_F(TIniPadTest, AModalShowingIsNeverMinimised) {
  const QRect bounds(210, 190, 420, 310);
  TRegistry reg;
  // The placement is written straight into the store under the form's key, with WinState 1 as a
  // window closed while minimised leaves it.
  ASSERT_TRUE(reg.OpenKey(AppRegistryKey() + "\\IniPadForm", true));
  reg.WriteInteger("Left", bounds.x());
  reg.WriteInteger("Top", bounds.y());
  reg.WriteInteger("Width", bounds.width());
  reg.WriteInteger("Height", bounds.height());
  reg.WriteInteger("WinState", 1);
  reg.CloseKey();

  auto form = FormWith("Results.csv", ResultsText(2));
  ASSERT_TRUE(form->windowState() & Qt::WindowMinimized);  // as stored, while hidden
  Qt::WindowStates shownState = Qt::WindowMinimized;
  QRect shownBounds;
  QTimer::singleShot(0, form.get(), [&] {
    shownState = form->windowState();
    // The frame geometry is compared, so the stored left, top, width and height come back as the
    // frame's bounds.
    shownBounds = form->frameGeometry();
    // Minimised by the user and closed from the task bar.
    form->setWindowState(Qt::WindowMinimized);
    form->close();
  });
  EXPECT_EQ(form->ShowModal(), TModalResult::mrOk);
  // Shown modal, the stored minimised state is dropped and the window is normal.
  EXPECT_EQ(shownState, Qt::WindowNoState);
  EXPECT_EQ(shownBounds, bounds);

  // The same within one run, maximised before it was minimised: it comes
  // back maximised.
  form->setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
  QTimer::singleShot(0, form.get(), [&] {
    shownState = form->windowState();
    form->close();
  });
  EXPECT_EQ(form->ShowModal(), TModalResult::mrOk);
  // Both flags were set in this run, and only the minimised one is dropped, so the window is shown
  // maximised.
  EXPECT_EQ(shownState, Qt::WindowMaximized);
}

TEST_F(TIniPadTest, TheCloseQuestionAfterAnEdit) {
  const struct {
    TMsgResult Answer;
    bool Closes;
    bool Written;
  } cases[] = {
      {TMsgResult::mrCancel, false, false},
      {TMsgResult::mrNo, true, false},
      {TMsgResult::mrYes, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Answer));
    // The settings are cleared in each round, so PlacementStored shows only whether this round's
    // close stored one.
    TestSupport::ClearSettings();
    FDialogs.Messages.clear();
    auto form = FormWith("Results.csv", ResultsText(1));
    form->show();
    form->move(150, 160);
    AppendText(*form, "edited\n");
    FDialogs.Answers = {c.Answer};

    EXPECT_EQ(form->close(), c.Closes);
    // The question names the file without its folder.
    EXPECT_EQ(FDialogs.Messages, QStringList{"Results.csv not saved.\nSave now?"});
    EXPECT_EQ(form->isVisible(), !c.Closes);
    // A close that goes through sets ModalResult to Ok; a refused one leaves it None.
    EXPECT_EQ(form->ModalResult(), c.Closes ? TModalResult::mrOk : TModalResult::mrNone);
    EXPECT_EQ(PlacementStored(), c.Closes);
    EXPECT_EQ(ReadBytes(Path("Results.csv")), c.Written ? ResultsText(1) + "edited\n" : ResultsText(1));
    EXPECT_EQ(form->Modified, !c.Written);
    form->hide();
  }
}

TEST_F(TIniPadTest, TheCloseQuestionNamesFileWithoutAName) {
  TIniPadForm form(Startup());
  form.show();
  AppendText(form, "x");
  FDialogs.Answers = {TMsgResult::mrCancel};
  EXPECT_FALSE(form.close());
  // With no file name, the question says "File" in place of a name.
  EXPECT_EQ(FDialogs.Messages, QStringList{"File not saved.\nSave now?"});
}

TEST_F(TIniPadTest, ASaveThatFailsInTheCloseQuestionKeepsTheWindowOpen) {
  auto form = FormWith("Results.csv", ResultsText(1));
  form->show();
  AppendText(*form, ResultsText(2000));
  FDialogs.Answers = {TMsgResult::mrYes};
  {
    TFileSizeLimit limit(16 * 1024);
    // The Yes answer starts a save that runs out of room, and the close is refused.
    EXPECT_FALSE(form->close());
  }
  // Message 0 is the question and message 1 the write failure; no placement is stored and the file
  // keeps its old text.
  ASSERT_EQ(FDialogs.Messages.size(), 2);
  EXPECT_TRUE(FDialogs.Messages[1].startsWith("Cannot write file")) << FDialogs.Messages[1].toStdString();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(PlacementStored());
  EXPECT_EQ(ReadBytes(Path("Results.csv")), ResultsText(1));
  form->hide();
}

TEST_F(TIniPadTest, LineCount) {
  const struct {
    QByteArray Text;
    int Lines;
  } cases[] = {
      {"", 0},           {"a", 1},  {"a\nb\nc", 3}, {"a\nb\nc\n", 3},
      {"a\r\nb\r\n", 2}, {"\n", 1}, {"a\n\n", 2},   {ResultsText(4), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    FDialogs.Messages.clear();
    auto form = FormWith("count.txt", c.Text);
    form->Statistics1Click();
    EXPECT_EQ(FDialogs.Messages, QStringList{QString("Line Count: %1").arg(c.Lines)});
  }
}

TEST_F(TIniPadTest, DroppingTwoFilesLoadsTheFirst) {
  WriteBytes(Path("first.ini"), "[first]\n");
  WriteBytes(Path("second.ini"), "[second]\n");
  TIniPadForm form(Startup());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Path("first.ini")), QUrl::fromLocalFile(Path("second.ini"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.SynEdit1()->viewport(), &enter);
  // The drag must be accepted when it enters the editor's viewport before the drop can follow.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.SynEdit1()->viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  // Of the two dropped files, only the first is loaded.
  EXPECT_EQ(form.FileName, Path("first.ini"));
  EXPECT_EQ(EditorBytes(form), "[first]\n");
  EXPECT_EQ(form.windowTitle(), Path("first.ini"));
}

TEST_F(TIniPadTest, OpeningAPathThatDoesNotExistChangesOnlyFileName) {
  auto form = FormWith("a.ini", "k=v\n");
  // Accepting a path that does not exist loads nothing: only FileName and the save dialog's name
  // follow it, while the text, caption and status stay as they were for a.ini.
  form->FileOpen1Accept(Path("new.ini"));
  EXPECT_EQ(form->FileName, Path("new.ini"));
  EXPECT_EQ(EditorBytes(*form), "k=v\n");
  EXPECT_EQ(form->windowTitle(), Path("a.ini"));
  EXPECT_EQ(form->StatusText(0), "Ready...");
  EXPECT_EQ(form->SaveDialog.FileName, Path("new.ini"));
  EXPECT_TRUE(FDialogs.Messages.isEmpty());
  // A later save writes the text under that path.
  form->FileSave1Execute();
  EXPECT_EQ(ReadBytes(Path("new.ini")), "k=v\n");
  EXPECT_EQ(form->windowTitle(), Path("new.ini"));
}

TEST_F(TIniPadTest, NewThenSaveWritesTheNewTextAsUtf8WithLf) {
  auto form = FormWith("old.ini", "Name=Caf\xE9\r\nRows=4\r\n");
  form->SynEdit1()->markerAdd(0, 2);
  // New clears the text, the markers and the undo history but keeps the file name and caption, and
  // it counts as a change.
  form->FileNew1Execute();
  EXPECT_TRUE(EditorBytes(*form).isEmpty());
  EXPECT_EQ(form->SynEdit1()->markersAtLine(0), 0);
  EXPECT_FALSE(form->SynEdit1()->isUndoAvailable());
  EXPECT_EQ(form->FileName, Path("old.ini"));
  EXPECT_EQ(form->windowTitle(), Path("old.ini"));
  EXPECT_TRUE(form->Modified);

  QTest::keyClicks(form->SynEdit1(), QString::fromUtf8("T=\xC2\xB0  "));
  QTest::keyClick(form->SynEdit1(), Qt::Key_Return);  // also drops the trailing blanks
  form->FileSave1Execute();
  // The saved bytes are UTF-8 with LF, not the old file's Windows-1252 with CRLF.
  EXPECT_EQ(ReadBytes(Path("old.ini")), "T=\xC2\xB0\n");
  EXPECT_FALSE(form->Modified);
}

// Open, drop and New would drop unsaved edits: they ask first, as closing does.
TEST_F(TIniPadTest, OpenDropAndNewAskBeforeDroppingEdits) {
  enum class TOp { Open, Drop, New };
  // Each of the three operations meets each answer, starting every time from mine.ini with an
  // unsaved edit.
  for (TOp op : {TOp::Open, TOp::Drop, TOp::New}) {
    for (TMsgResult answer : {TMsgResult::mrCancel, TMsgResult::mrNo, TMsgResult::mrYes}) {
      SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(op) << ", answer "
                                      << static_cast<int>(answer));
      WriteBytes(Path("other.ini"), "[other]\n");
      auto form = FormWith("mine.ini", "[mine]\n");
      AppendText(*form, "k=v\n");
      FDialogs.Messages.clear();
      FDialogs.Answers = {answer};
      switch (op) {
        case TOp::Open: form->FileOpen1Accept(Path("other.ini")); break;
        case TOp::Drop: form->SynEdit1DropFiles({Path("other.ini")}); break;
        case TOp::New: form->FileNew1Execute(); break;
      }
      // The question always names mine.ini, and only Yes writes the edit to it.
      EXPECT_EQ(FDialogs.Messages, QStringList{"mine.ini not saved.\nSave now?"});
      EXPECT_EQ(ReadBytes(Path("mine.ini")), answer == TMsgResult::mrYes ? "[mine]\nk=v\n" : "[mine]\n");
      // Cancel leaves everything as it was; otherwise New empties the text under the same name,
      // while Open and drop load other.ini unmodified.
      if (answer == TMsgResult::mrCancel) {
        EXPECT_EQ(form->FileName, Path("mine.ini"));
        EXPECT_EQ(EditorBytes(*form), "[mine]\nk=v\n");
        EXPECT_TRUE(form->Modified);
      } else if (op == TOp::New) {
        EXPECT_EQ(form->FileName, Path("mine.ini"));
        EXPECT_TRUE(EditorBytes(*form).isEmpty());
      } else {
        EXPECT_EQ(form->FileName, Path("other.ini"));
        EXPECT_EQ(EditorBytes(*form), "[other]\n");
        EXPECT_FALSE(form->Modified);
      }
    }
  }
}

TEST_F(TIniPadTest, LineNumbersToggleWithTheCheckMark) {
  auto form = FormWith("a.ini", ResultsText(20));
  QAction* item = form->findChild<QAction*>("LineNumbers1");
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->isChecked());
  // Line numbers live in margin 0, whose width is 0 while they are off.
  EXPECT_EQ(form->SynEdit1()->marginWidth(0), 0);
  form->LineNumbers1Click();
  EXPECT_TRUE(item->isChecked());
  EXPECT_GT(form->SynEdit1()->marginWidth(0), 0);
  form->LineNumbers1Click();
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(form->SynEdit1()->marginWidth(0), 0);
  // The menu item itself behaves the same.
  item->trigger();
  EXPECT_GT(form->SynEdit1()->marginWidth(0), 0);
  item->trigger();
  EXPECT_EQ(form->SynEdit1()->marginWidth(0), 0);
}

TEST_F(TIniPadTest, AGutterClickRemovesMarksButKeepsBookmarks) {
  auto form = FormWith("a.ini", "a\nb\nc\n");
  QsciScintilla* editor = form->SynEdit1();
  form->SynEdit1()->setCursorPosition(1, 0);
  form->ToggleBookmark(3);
  // BookmarkCount, used as a marker number, gives a plain mark that is not bookmark 3.
  editor->markerAdd(1, BookmarkCount);  // a plain mark beside the bookmark
  editor->markerAdd(2, BookmarkCount);  // and one on another line
  form->SynEdit1GutterClick(1);
  EXPECT_EQ(editor->markersAtLine(1), 1 << 3);
  EXPECT_EQ(editor->markersAtLine(2), 1 << BookmarkCount);

  editor->setCursorPosition(0, 0);
  form->GotoBookmark(3);
  int line = -1, index = -1;
  editor->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 1);
  form->ToggleBookmark(3);
  EXPECT_EQ(editor->markersAtLine(1), 0);
}

}  // namespace
